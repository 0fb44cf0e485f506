// Frames received by an API client: a real 4-channel 1000 x 1000 frame of the
// simulated microscope, pushed by the server to a subscribed client over its
// Unix-domain socket, against the same bytes written over a Unix-domain socket
// by plain write() calls and read by the same client code. One frame is in
// flight at a time, so a frame's time is also its latency from the frame's
// end (the engine's SectionStored) to its last byte at the client.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "bench/support/RatioReporter.h"
#include "cli/ServeEngine.h"
#include "core/ScanObserverFanOut.h"
#include "daq/nidaqmxlib.h"
#include "hw/FirstStartSettings.h"
#include "remote/ApiMessages.h"
#include "remote/ApiMethods.h"
#include "remote/ApiServer.h"

namespace {

// Measures how fast a served frame reaches a client, and how much memory the server holds for
// clients that have not read yet. The server and its Qt event loop run on the main thread while
// clients run on threads of their own with blocking sockets, so the main thread must keep
// processing events whenever it waits for a client. The speed benchmarks share one served frame
// and one reader class, FrameReader, and differ in who writes the bytes. Frames are announced by
// calling the server's SectionStored directly, so no scanning falls inside the timed loops.
int ConnectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + path);
    return fd;
}

// A stream socket may accept only part of the data, so the loop advances by what each write took
// until nothing is left. It blocks while the socket's buffer is full, so the other end has to be
// read meanwhile.
void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) throw std::runtime_error("write failed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A client as a script would be: reads a message line and the blocks it announces.
class FrameReader {
public:
    // Borrows the descriptor; whoever opened it closes it, after the reading thread has ended.
    explicit FrameReader(int fd) : fd_(fd) {}

    Json ReadMessage()
    {
        std::string line;
        for (;;) {
            // The buffer has to start at a message boundary here. Bytes beyond the newline stay in
            // it, since one read may already have fetched the start of the first block.
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                break;
            }
            Fill();
        }
        Json message = Json::parse(line);
        // Events carry their body under "data", replies under "result". A reply whose result is
        // not an object announces no blocks and is returned as it is.
        const Json& body = message.contains("data") ? message["data"] : message["result"];
        if (body.is_object() && body.contains("blocks")) {
            // Every announced block must be taken off the stream, or the next search for a newline
            // would run through pixel bytes.
            for (std::size_t b = 0; b < body["blocks"].size(); ++b) {
                const std::uint64_t size = ReadLength();
                Skip(size); // the client's array: its bytes land in a buffer of its own
            }
        }
        return message;
    }

private:
    void Fill()
    {
        char chunk[1 << 16];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("the peer closed");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }

    // Eight bytes, least significant first, hence the loop from the last byte down. A 1000 x 1000
    // block of 2-byte pixels arrives as 80 84 1E 00 00 00 00 00 in hex: 0x1E, then 0x1E84, then
    // 0x1E8480 = 2 000 000.
    std::uint64_t ReadLength()
    {
        while (buffer_.size() < 8) Fill();
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
        buffer_.erase(0, 8);
        return size;
    }

    // Uses up what Fill had already read, then reads the rest straight into the image. With 60 000
    // bytes buffered of a 2 000 000-byte block, 1 940 000 are left to read. Asking for no more
    // than the remainder keeps the next length prefix out of the image.
    void Skip(std::uint64_t size)
    {
        image_.resize(size);
        const std::size_t have = std::min<std::size_t>(buffer_.size(), size);
        std::copy_n(buffer_.data(), have, image_.data());
        buffer_.erase(0, have);
        for (std::size_t done = have; done < size;) {
            const ssize_t n = ::read(fd_, image_.data() + done, size - done);
            if (n <= 0) throw std::runtime_error("the peer closed inside an image");
            done += static_cast<std::size_t>(n);
        }
    }

    int fd_;
    std::string buffer_;
    // Kept between blocks, so blocks of equal size reuse the same memory.
    std::vector<char> image_;
};

// The program's engine on the simulated microscope after one 4-channel hi-res
// frame, serving the API from a private folder.
struct ServedFrame {
    // First member, so the folder is deleted last, after the server and engine that use files in
    // it.
    QTemporaryDir folder;
    BatchInstrument instrument;
    ScanObserverFanOut observers;
    std::unique_ptr<ServeEngine> engine;
    std::unique_ptr<ApiServer> server;
    std::string socketPath;

    explicit ServedFrame(int width = 1000)
    {
        setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
        SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
        instrument.LabIO.SetNIDAQAPI(1);
        instrument.LabIO.ADCInputMode = 1;
        ScanSettings settings = DefaultScanSettings();
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
        settings.NumPMTs = 4;
        for (PMTChannelSettings& pmt : settings.PMT) pmt.Enabled = true;
        settings.HRFrameWidth = width;
        const std::string base = folder.path().toStdString() + "/";
        engine = std::make_unique<ServeEngine>(instrument, settings, base + "kestrava.raw", observers);
        server = std::make_unique<ApiServer>(*engine);
        // The server observes the scan too, but it only starts listening after the scan, so no
        // client can receive that frame until a benchmark announces it again.
        observers.Add(*server);
        ScanRequest request;
        request.HiRes = true;
        std::string error;
        if (!engine->StartScan(request, error)) throw std::runtime_error(error);
        while (engine->Session().Active()) engine->Tick();
        if (engine->Session().NumChannels() != 4 || engine->Session().FrameWidth() != width)
            throw std::runtime_error("no 4-channel frame of the width asked for");
        if (!server->Listen(DefaultApiEndpoint(base), error)) throw std::runtime_error(error);
        // Has to be the path on which DefaultApiEndpoint makes the server listen, as ConnectTo
        // uses it.
        socketPath = base + "kestrava.sock";
    }
};

// Built on first use and shared by both speed benchmarks, so they send the same image.
ServedFrame& Served()
{
    static ServedFrame served;
    return served;
}

// A frame larger than the kernel's socket buffers (4 x 2000 x 2000, 32 MB),
// so that what a slow client has not read waits in the server.
ServedFrame& ServedLarge()
{
    // A separate instance, made only when the memory benchmark asks for it.
    static ServedFrame served(2000);
    return served;
}

// Bytes the process has taken from the allocator and not given back (resident
// size would not tell: freed blocks stay resident and are reused).
std::uint64_t AllocatedBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    // The first figure counts blocks in the allocator's arenas, the second those mapped directly
    // from the system, as large image buffers usually are. Either alone would miss part of what is
    // held.
    return info.uordblks + info.hblkhd;
}

// Runs the event loop until the client has counted `target` frames.
void PumpUntil(const std::atomic<int>& received, int target)
{
    while (received.load(std::memory_order_acquire) < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_ApiFrameToClient(benchmark::State& state)
{
    ServedFrame& served = Served();
    // Connects before any event is processed: the server is already listening, so the kernel
    // queues the connection until the loop accepts it.
    const int fd = ConnectTo(served.socketPath);
    std::atomic<int> received{0};
    std::atomic<bool> ready{false};
    std::thread client([&] {
        FrameReader reader(fd);
        const std::string token = served.server->Token();
        // Both requests go out in one write, and the two replies are read in turn below.
        const std::string hello =
            "{\"id\":1,\"method\":\"authenticate\",\"params\":{\"token\":\"" + token + "\"}}\n" +
            "{\"id\":2,\"method\":\"subscribe\",\"params\":{\"events\":[\"frame\"],\"frames\":true}}\n";
        WriteAll(fd, hello.data(), hello.size());
        reader.ReadMessage();
        reader.ReadMessage();
        // Set only after the subscription is answered, so the first frame cannot be sent before
        // the client is subscribed.
        ready = true;
        try {
            for (;;) {
                reader.ReadMessage();
                received.fetch_add(1, std::memory_order_release);
            }
        } catch (const std::exception&) {
        }
    });
    while (!ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    int frames = 0;
    for (auto _ : state) {
        // Announces section 0 of 1 available, the frame already in the session.
        served.server->SectionStored(0, 1);
        PumpUntil(received, ++frames);
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Pixels only: 4 channels x 1 000 000 pixels x 2 bytes = 8 000 000 bytes a frame. The plain
    // socket benchmark counts its header line and length prefixes as well.
    state.SetBytesProcessed(static_cast<int64_t>(frames) * 4 * 1000 * 1000 * 2);
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown ends the client's blocked read, whose exception leaves the loop. Closing waits
    // for the join, so the thread never reads a descriptor that has been closed and perhaps
    // reused.
    client.join();
    ::close(fd);
}
BENCHMARK(BM_ApiFrameToClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same message and blocks, written by plain write() calls over a Unix-domain socket.
void BM_PlainSocketSameBytes(benchmark::State& state)
{
    ServedFrame& served = Served();
    Json header;
    std::vector<std::vector<std::int16_t>> blocks;
    // Fills both the header and the pixel blocks, so it has to run before the header is turned
    // into a line.
    AddImageBlocks(served.engine->Session(), header, blocks);
    std::string payload = EventLine("frame", header);
    for (const auto& block : blocks) {
        // The prefix counts bytes, not pixels, hence the factor 2. The payload is put together
        // once, ahead of the timed loop, so the loop measures only the transfer.
        payload += BlockPrefix(block.size() * 2);
        payload.append(reinterpret_cast<const char*>(block.data()), block.size() * 2);
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    std::atomic<int> received{0};
    std::thread client([&] {
        FrameReader reader(pair[1]);
        try {
            for (;;) {
                reader.ReadMessage();
                received.fetch_add(1, std::memory_order_release);
            }
        } catch (const std::exception&) {
        }
    });
    int frames = 0;
    for (auto _ : state) {
        // The payload is far larger than one read, so this relies on the client thread draining
        // pair[1] while it writes to pair[0].
        WriteAll(pair[0], payload.data(), payload.size());
        ++frames;
        while (received.load(std::memory_order_acquire) < frames) std::this_thread::yield();
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(frames) * static_cast<int64_t>(payload.size()));
    ::shutdown(pair[0], SHUT_RDWR);
    client.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_PlainSocketSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Server memory for one frame pushed to clients that subscribed to frames
// with images and read it only once it has been pushed.
void BM_ServerMemoryForSlowClients(benchmark::State& state)
{
    ServedFrame& served = ServedLarge();
    const int clients = static_cast<int>(state.range(0));
    double held = 0;
    for (auto _ : state) {
        std::atomic<int> ready{0}, done{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        std::vector<int> fds;
        for (int k = 0; k < clients; ++k) {
            const int fd = ConnectTo(served.socketPath);
            fds.push_back(fd);
            // The descriptor is captured by value because it belongs to one turn of the loop; the
            // flags and counters are shared by reference and outlive the threads, which are joined
            // below.
            threads.emplace_back([&, fd] {
                FrameReader reader(fd);
                const std::string hello = "{\"id\":1,\"method\":\"authenticate\",\"params\":{\"token\":\"" +
                                          served.server->Token() +
                                          "\"}}\n{\"id\":2,\"method\":\"subscribe\",\"params\":{\"events\":"
                                          "[\"frame\"],\"frames\":true}}\n";
                WriteAll(fd, hello.data(), hello.size());
                reader.ReadMessage();
                reader.ReadMessage();
                ++ready;
                while (!go.load()) std::this_thread::yield();
                reader.ReadMessage();
                ++done;
            });
        }
        while (ready.load() < clients) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Taken once every client is connected and subscribed, so the cost of the connections is
        // not counted as frame memory.
        const std::uint64_t before = AllocatedBytes();
        served.server->SectionStored(0, 1);
        // Gives the server turns to hand the kernel what it will accept; with no client reading,
        // the rest stays in the server's memory.
        for (int turn = 0; turn < 200; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::uint64_t after = AllocatedBytes();
        // The figures are unsigned, so a drop is counted as zero instead of wrapping round to a
        // huge number.
        held += after > before ? double(after - before) : 0.0;
        // The clients live in this same process, but their image buffers grow only from here on,
        // after the measurement.
        go = true;
        while (done.load() < clients) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (std::thread& t : threads) t.join();
        for (int fd : fds) ::close(fd);
        // Lets the server notice the closed connections before the next round takes its starting
        // figure.
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.counters["held_MB"] = held / double(state.iterations()) / 1e6;
    // 4 x 2000 x 2000 x 2 bytes / 1e6 = 32 MB, the unit in which main expresses the extra memory.
    state.counters["frame_MB"] = 4.0 * 2000 * 2000 * 2 / 1e6;
}
BENCHMARK(BM_ServerMemoryForSlowClients)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The event loop the benchmarks pump needs this object, so it is made before they run and
    // lives until they are done.
    QCoreApplication application(argc, argv);
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        // Frames per second are the inverse of time per frame, so the plain socket comes first: 5
        // ms plain against 10 ms through the API is a rate ratio of 0.50.
        const double ratio = times.Ratio("BM_PlainSocketSameBytes", "BM_ApiFrameToClient");
        std::printf("API frames per second / plain socket frames per second: %.2f\n", ratio);
        std::printf("frame end to its last byte at the client: %.1f ms (plain socket: %.1f ms)\n",
                    times.Time("BM_ApiFrameToClient"), times.Time("BM_PlainSocketSameBytes"));
        const double one = times.CounterValue("BM_ServerMemoryForSlowClients/1", "held_MB");
        const double eight = times.CounterValue("BM_ServerMemoryForSlowClients/8", "held_MB");
        const double frame = times.CounterValue("BM_ServerMemoryForSlowClients/8", "frame_MB");
        // If the clients shared one 32 MB copy, this would print about 1.00 and 0.00 frames; with
        // a copy each, 256 / 32 = 8.00 and (256 - 32) / 32 = 7.00 frames.
        if (one > 0 && frame > 0)
            std::printf("server memory for one frame, 8 slow clients / 1: %.2f (8 clients - 1 client = %.2f frames)\n",
                        eight / one, (eight - one) / frame);
    });
}
