// Clients that subscribed to frames with images and read slowly: the server
// holds each frame once for all of them, not once per client. The frame is
// larger than the kernel's socket buffers, so most of it waits in the server.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "cli/ServeEngine.h"
#include "core/ScanObserverFanOut.h"
#include "hw/FirstStartSettings.h"
#include "remote/ApiServer.h"
#include "tests/daq/DaqTestSupport.h"

namespace {

std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

int Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

class ApiFrameSharing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "remote_engine_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        UseSimulatedBoard();
        ASSERT_EQ(sim.Reset(nullptr), 0);
        ASSERT_TRUE(instrument.LabIO.Open());
        ScanSettings settings = DefaultScanSettings();
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
        settings.NumPMTs = 4;
        for (PMTChannelSettings& pmt : settings.PMT) pmt.Enabled = true;
        settings.HRFrameWidth = 2000; // a frame larger than the kernel's socket buffers
        engine.ApplySettings(settings);
        observers.Add(server);
        ScanRequest request;
        request.HiRes = true;
        std::string error;
        ASSERT_TRUE(engine.StartScan(request, error)) << error;
        for (int tick = 0; tick < 500 && engine.Session().Active(); ++tick) engine.Tick();
        ASSERT_EQ(engine.Session().NumChannels(), 4);
        ASSERT_TRUE(server.Listen(DefaultApiEndpoint(folder.path().toStdString() + "/"), error)) << error;
    }
    void TearDown() override
    {
        for (int fd : clients) ::close(fd);
        server.Close();
        engine.Shutdown();
        instrument.LabIO.Close();
        sim.Reset(nullptr);
    }

    // A client that shows the token, subscribes to frames with images and then reads nothing.
    void AddSlowClient()
    {
        const int fd = Connect(folder.path().toStdString() + "/kestrava.sock");
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        const std::string hello = "{\"id\":1,\"method\":\"authenticate\",\"params\":{\"token\":\"" + server.Token() +
                                  "\"}}\n{\"id\":2,\"method\":\"subscribe\",\"params\":{\"events\":[\"frame\"],"
                                  "\"frames\":true}}\n";
        ASSERT_EQ(::write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
        // Both replies read, so what waits for the client afterwards is the frame alone.
        std::string replies;
        for (int turn = 0; turn < 100000 && std::count(replies.begin(), replies.end(), '\n') < 2; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) replies.append(chunk, static_cast<std::size_t>(n));
        }
        ASSERT_EQ(std::count(replies.begin(), replies.end(), '\n'), 2) << replies;
    }

    // Server memory taken by one frame pushed to every client.
    std::uint64_t MemoryForOneFrame()
    {
        const std::uint64_t before = ResidentBytes();
        server.SectionStored(0, 1);
        for (int turn = 0; turn < 200; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::uint64_t after = ResidentBytes();
        return after > before ? after - before : 0;
    }

    QTemporaryDir folder;
    SimBoardControl& sim = SimBoardControl::Get();
    RecordedReports reports;
    BatchInstrument instrument{RecordingSink(reports)};
    ScanObserverFanOut observers;
    ServeEngine engine{instrument, ScanSettings{}, folder.path().toStdString() + "/kestrava.raw", observers};
    ApiServer server{engine};
    std::vector<int> clients;
};

TEST_F(ApiFrameSharing, EightSlowClientsCostTheServerOneFrame)
{
    const std::uint64_t frameBytes = 4ull * engine.Session().FrameWidth() * engine.Session().FrameHeight() * 2;
    for (int k = 0; k < 8; ++k) AddSlowClient();
    ASSERT_EQ(server.Connections(), 8);
    const std::uint64_t held = MemoryForOneFrame();
    EXPECT_LT(held, 2 * frameBytes) << "a " << frameBytes << "-byte frame for 8 clients took " << held << " bytes";
}

} // namespace
