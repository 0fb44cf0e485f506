#include "remote/ApiServer.h"

#include <QLocalSocket>
#include <QTcpSocket>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/RawSectionStore.h"
#include "remote/ApiJson.h"
#include "remote/ApiMethods.h"
#include "remote/ApiToken.h"
#include "remote/PeerCredentials.h"

namespace {

// What Qt reads ahead from a socket before the server takes it: with the line
// buffer this bounds what one client can make the server hold.
constexpr qint64 SocketReadAhead = 64 * 1024;
// The kernel's buffer for what the server sends (it caps this at its own limit).
constexpr int FrameSendBuffer = 4 << 20;

const std::set<std::string> EventNames = {"progress", "frame", "section", "ended", "fault", "plan"};

bool SocketPathFits(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// The socket's path made free for a new server. Listening renames the new
// socket over whatever is there, so what is there is checked first: a socket
// that another server answers on is kept (that server keeps serving), one that
// nobody answers on is left from a server that ended and is removed, and
// anything else is no socket of ours and is never touched.
bool ClearSocketPath(const std::string& path, std::string& error)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return true;
    if (!S_ISSOCK(info.st_mode)) {
        error = "the API socket path " + path + " names a file that is not a socket";
        return false;
    }
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(path));
    if (probe.waitForConnected(1000)) {
        error = "another program serves the API on " + path;
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

} // namespace

ApiEndpoint DefaultApiEndpoint(const std::string& settingsFolder)
{
    return {settingsFolder + "kestrava.sock", -1, settingsFolder + "kestrava api token"};
}

ApiServer::ApiServer(RemoteEngine& engine) : engine_(engine)
{
    engine_.SetPlanObserver(this);
    connect(&local_, &QLocalServer::newConnection, this, [this] { AcceptLocal(); });
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { AcceptTcp(); });
    waitClock_.setInterval(100);
    connect(&waitClock_, &QTimer::timeout, this, [this] {
        ExpireWaits();
        CloseOverdueConnections();
    });
}

ApiServer::~ApiServer()
{
    engine_.SetPlanObserver(nullptr);
    Close();
}

bool ApiServer::Listen(const ApiEndpoint& endpoint, std::string& error)
{
    token_ = NewApiToken();
    // The socket first: a server already serving this folder keeps its token.
    // A client that connects before the file is written only finds it stale.
    if (!ListenLocal(endpoint.SocketPath, error)) return false;
    if (!WriteOwnerOnlyFile(endpoint.TokenPath, token_ + "\n", error)) {
        local_.close();
        return false;
    }
    tokenPath_ = endpoint.TokenPath;
    if (endpoint.TcpPort >= 0 && !tcp_.listen(QHostAddress::LocalHost, static_cast<quint16>(endpoint.TcpPort))) {
        error = "the API cannot listen on port " + std::to_string(endpoint.TcpPort) + ": " +
                tcp_.errorString().toStdString();
        return false;
    }
    waitClock_.start();
    return true;
}

bool ApiServer::ListenLocal(const std::string& path, std::string& error)
{
    if (!SocketPathFits(path)) {
        error = "the API socket path is too long for a Unix-domain socket (" + std::to_string(path.size()) +
                " bytes): " + path + "; set KESTRAVA_SETTINGS_DIR to a shorter folder or use --socket";
        return false;
    }
    const QString name = QString::fromStdString(path);
    if (!ClearSocketPath(path, error)) return false;
    // Qt binds an owner-only socket in a private folder and renames it into
    // place, so it never exists with wider permissions.
    local_.setSocketOptions(QLocalServer::UserAccessOption);
    local_.listen(name);
    if (!local_.isListening()) {
        error = "the API cannot listen on " + path + ": " + local_.errorString().toStdString();
        return false;
    }
    // Owner-only whatever the umask or Qt left: connecting needs write permission.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        error = "the API socket " + path + " could not be made owner-only";
        local_.close();
        return false;
    }
    return true;
}

void ApiServer::Close()
{
    for (auto& connection : connections_) {
        if (QIODevice* socket = connection->Socket()) socket->disconnect(this);
        connection->Abort();
    }
    connections_.clear();
    local_.close();
    tcp_.close();
    waitClock_.stop();
    if (!tokenPath_.empty()) ::unlink(tokenPath_.c_str());
    tokenPath_.clear();
}

// ---- connections ----

void ApiServer::AcceptLocal()
{
    while (QLocalSocket* socket = local_.nextPendingConnection()) {
        std::string reason;
        if (!PeerIsSameUser(static_cast<int>(socket->socketDescriptor()), reason)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(SocketReadAhead);
        // A frame goes out in a few writes instead of dozens of event-loop turns.
        const int sendBuffer = FrameSendBuffer;
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                     sizeof sendBuffer);
        ApiConnection& connection = Adopt(socket, false, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, this, [this, &connection] { Forget(&connection); });
    }
}

void ApiServer::AcceptTcp()
{
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        const std::optional<std::uint32_t> peerUser =
            LoopbackTcpPeerUser({socket->localAddress().toIPv4Address(), socket->localPort()},
                                {socket->peerAddress().toIPv4Address(), socket->peerPort()});
        if (WaitingForTokenOverTcp(peerUser) >= MaxTcpWaitingForToken) {
            // Each waiting connection holds little, but their number would be
            // unbounded: the one past its user's bound is turned away at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(SocketReadAhead);
        ApiConnection& connection = Adopt(socket, true, [socket] { socket->abort(); });
        connection.PeerUser = peerUser;
        connect(socket, &QTcpSocket::disconnected, this, [this, &connection] { Forget(&connection); });
    }
}

int ApiServer::WaitingForTokenOverTcp(std::optional<std::uint32_t> peerUser) const
{
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(), [&](const auto& connection) {
        return connection->LoopbackTcp() && connection->Open() && !connection->Authenticated &&
               connection->PeerUser == peerUser;
    }));
}

// A client that never shows the token is closed, so it cannot hold its place
// (and its buffers) for ever.
void ApiServer::CloseOverdueConnections()
{
    for (auto& connection : connections_) {
        if (connection->AuthenticationOverdue()) connection->Abort();
    }
}

ApiConnection& ApiServer::Adopt(QIODevice* socket, bool loopbackTcp, std::function<void()> abort)
{
    connections_.push_back(std::make_unique<ApiConnection>(socket, std::move(abort), loopbackTcp));
    ApiConnection& connection = *connections_.back();
    connect(socket, &QIODevice::readyRead, this, [this, &connection] { ReadRequests(connection); });
    // A client that fell behind is read again once it has caught up.
    connect(socket, &QIODevice::bytesWritten, this, [this, &connection] {
        connection.Pump();
        if (connection.Backlog() < ApiConnection::RequestBacklogLimit / 2) ReadRequests(connection);
    });
    return connection;
}

void ApiServer::Forget(ApiConnection* connection)
{
    // A plan must not wait for a hook nobody will answer.
    if (connection == planSteerer_) {
        planSteerer_ = nullptr;
        if (PlanRunner* plan = engine_.SteerablePlan())
            plan->StopWith("The plan was stopped: the client that steers it between its events disconnected");
    }
    // Later, so no handler still running for this client loses its connection.
    QTimer::singleShot(0, this, [this, connection] {
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [connection](const auto& owned) { return owned.get() == connection; });
        if (found == connections_.end()) return;
        if (QIODevice* socket = connection->Socket()) {
            socket->disconnect(this);
            socket->deleteLater();
        }
        connections_.erase(found);
    });
}

void ApiServer::ReadRequests(ApiConnection& connection)
{
    QIODevice* socket = connection.Socket();
    while (connection.Open() && socket->bytesAvailable() > 0) {
        if (connection.Backlog() > ApiConnection::RequestBacklogLimit) return; // read on when it catches up
        const QByteArray bytes = socket->read(SocketReadAhead);
        connection.Lines.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        std::string line;
        for (;;) {
            const RequestLineBuffer::Next next = connection.Lines.TakeLine(line);
            if (next == RequestLineBuffer::Next::NeedMore) break;
            if (next == RequestLineBuffer::Next::TooLong) {
                connection.Send(ErrorLine(nullptr, {ApiError::LineTooLong, "a request line is limited to 1 MiB"}));
                connection.CloseAfterSending();
                return;
            }
            if (!line.empty()) Handle(connection, line);
            if (!connection.Open()) return;
        }
    }
}

// ---- requests ----

void ApiServer::Handle(ApiConnection& connection, const std::string& line)
{
    ApiRequest request;
    ApiFailure failure;
    if (!ParseRequest(line, request, failure)) {
        connection.Send(ErrorLine(request.Id, failure));
        if (!connection.Authenticated) connection.CloseAfterSending();
        return;
    }
    if (!connection.Authenticated) {
        Authenticate(connection, request);
        return;
    }
    try {
        HandleAuthenticated(connection, request);
    } catch (const ApiFailureError& error) {
        connection.Send(ErrorLine(request.Id, error.Failure));
    } catch (const std::exception& error) {
        // A request must never take the server down; what went wrong is told.
        connection.Send(ErrorLine(request.Id, {ApiError::Failed, error.what()}));
    }
}

void ApiServer::Authenticate(ApiConnection& connection, const ApiRequest& request)
{
    const Json* token = OptionalParam(request.Params, "token");
    if (request.Method == "authenticate" && token && token->is_string() &&
        TokensMatch(token->get_ref<const std::string&>(), token_)) {
        connection.Authenticated = true;
        connection.Send(ReplyLine(request.Id, {{"server", "kestrava"}, {"protocol", 1}}));
        return;
    }
    const std::string reason = connection.Authenticated
                                   ? "the token does not match the token file in the settings folder"
                                   : "the first request must be \"authenticate\" with the token from the token "
                                     "file in the settings folder";
    connection.Authenticated = false;
    connection.Send(ErrorLine(request.Id, {ApiError::Unauthorized, reason}));
    connection.CloseAfterSending();
}

void ApiServer::HandleAuthenticated(ApiConnection& connection, const ApiRequest& request)
{
    const std::string& method = request.Method;
    if (method == "authenticate") {
        // Checked like the first: a wrong token closes the connection.
        Authenticate(connection, request);
    } else if (method == "subscribe" || method == "unsubscribe") {
        Subscribe(connection, request, method == "subscribe");
    } else if (method == "scan.wait") {
        AddWait(connection, request);
    } else if (IsEngineMethod(method)) {
        const ApiAnswer answer = CallEngineMethod(engine_, method, request.Params);
        if (method == "plan.run") planSteerer_ = BoolParam(request.Params, "hold_between", false) ? &connection : nullptr;
        connection.SendWithBlocks(ReplyLine(request.Id, answer.Result), answer.Blocks);
    } else {
        Fail(ApiError::UnknownMethod, "no method is named \"" + method.substr(0, 64) + "\"");
    }
}

void ApiServer::Subscribe(ApiConnection& connection, const ApiRequest& request, bool subscribe)
{
    const Json* events = OptionalParam(request.Params, "events");
    if (events && !events->is_array()) Fail(ApiError::InvalidParams, "\"events\" must be a list of event names");
    std::set<std::string> names;
    for (const Json& event : events ? *events : Json::array()) {
        if (!event.is_string() || !EventNames.count(event.get<std::string>()))
            Fail(ApiError::InvalidParams, "events are progress, frame, section, ended, fault and plan");
        names.insert(event.get<std::string>());
    }
    const bool frames = BoolParam(request.Params, "frames", false);
    if (!events) names = EventNames;
    for (const std::string& name : names) {
        if (subscribe)
            connection.Events.insert(name);
        else
            connection.Events.erase(name);
    }
    if (frames) connection.Frames = subscribe;
    if (!subscribe && !events) connection.Frames = false;
    connection.Send(ReplyLine(request.Id, {{"events", connection.Events}, {"frames", connection.Frames}}));
}

void ApiServer::AddWait(ApiConnection& connection, const ApiRequest& request)
{
    const std::string what = TextParam(request.Params, "for", "frame");
    if (what != "frame" && what != "section" && what != "end")
        Fail(ApiError::InvalidParams, "\"for\" must be frame, section or end");
    const double timeout = NumberParam(request.Params, "timeout_s", 60.0);
    if (!(timeout > 0.0 && timeout <= 86400.0))
        Fail(ApiError::OutOfRange, "\"timeout_s\" must be above 0, up to 86400");
    if (connection.Waits.size() >= ApiConnection::MaxWaits)
        Fail(ApiError::Refused, "a client may wait for at most 64 things at once");
    if (!engine_.Session().Active()) {
        if (what != "end") Fail(ApiError::Refused, "no scan is running");
        connection.Send(ReplyLine(request.Id, OutcomeJson(engine_.Session().Outcome())));
        return;
    }
    connection.Waits.push_back({request.Id, what, QDeadlineTimer(static_cast<qint64>(timeout * 1000.0))});
}

void ApiServer::ResolveWaits(const std::string& what, const Json& result)
{
    for (auto& connection : connections_) {
        auto& waits = connection->Waits;
        for (const ApiWait& wait : waits) {
            if (wait.For == what) connection->Send(ReplyLine(wait.Id, result));
        }
        std::erase_if(waits, [&what](const ApiWait& wait) { return wait.For == what; });
    }
}

void ApiServer::FailWaits(const std::string& what, const ApiFailure& failure)
{
    for (auto& connection : connections_) {
        for (const ApiWait& wait : connection->Waits) {
            if (wait.For == what) connection->Send(ErrorLine(wait.Id, failure));
        }
        std::erase_if(connection->Waits, [&what](const ApiWait& wait) { return wait.For == what; });
    }
}

void ApiServer::ExpireWaits()
{
    for (auto& connection : connections_) {
        for (const ApiWait& wait : connection->Waits) {
            if (wait.Deadline.hasExpired())
                connection->Send(ErrorLine(wait.Id, {ApiError::TimedOut, "nothing came before the time-out"}));
        }
        std::erase_if(connection->Waits, [](const ApiWait& wait) { return wait.Deadline.hasExpired(); });
    }
}

// ---- events ----

void ApiServer::Broadcast(const std::string& event, const Json& data)
{
    std::string line;
    for (auto& connection : connections_) {
        if (!connection->Authenticated || !connection->Events.count(event)) continue;
        if (line.empty()) line = EventLine(event, data);
        connection->Send(line);
    }
}

// A "frame" event, and to clients that asked for them the frame's images: made
// once for all of them. A client too far behind misses frames (counted in the
// next one it gets) rather than making the server hold them.
void ApiServer::PushFrame(const Json& data)
{
    QByteArray withImages;
    std::string line;
    for (auto& connection : connections_) {
        if (!connection->Authenticated || !connection->Events.count("frame")) continue;
        const bool images = connection->Frames && connection->Backlog() < ApiConnection::ImageBacklogLimit;
        if (connection->Frames && !images) ++connection->FramesSkipped;
        if (!images) {
            if (line.empty()) line = EventLine("frame", data);
            connection->Send(line);
            continue;
        }
        if (withImages.isEmpty()) withImages = FrameMessage(engine_.Session(), data);
        if (connection->FramesSkipped > 0) {
            // The count rides on a plain event line ahead of the frame.
            connection->Send(EventLine("frames_skipped", {{"count", connection->FramesSkipped}}));
            connection->FramesSkipped = 0;
        }
        connection->Write(withImages);
    }
}

// The "frame" event line and the channel images as the raw file stores them,
// built in one buffer: the images are copied once, straight into it.
QByteArray ApiServer::FrameMessage(const ScanSession& session, const Json& data)
{
    Json event = data;
    event.update(ImageDescription(session));
    event["section"] = data["section"]; // the section stored, which the engine may have moved past
    const std::string line = EventLine("frame", event);
    const std::uint64_t pixels = static_cast<std::uint64_t>(session.FrameWidth()) * session.FrameHeight();
    const std::uint64_t blockBytes = pixels * sizeof(std::int16_t);
    QByteArray bytes(static_cast<qsizetype>(line.size() + session.NumChannels() * (8 + blockBytes)), Qt::Uninitialized);
    char* at = bytes.data();
    at = std::copy(line.begin(), line.end(), at);
    for (int ch = 0; ch < session.NumChannels(); ++ch) {
        const std::string prefix = BlockPrefix(blockBytes);
        at = std::copy(prefix.begin(), prefix.end(), at);
        const std::vector<std::int16_t>& image = session.Image(ch);
        std::int16_t* pixelsAt = reinterpret_cast<std::int16_t*>(at);
        CopyNonNegative(image.data(), pixelsAt, std::min<std::uint64_t>(pixels, image.size()));
        if (image.size() < pixels) std::fill(pixelsAt + image.size(), pixelsAt + pixels, std::int16_t{0});
        at += blockBytes;
    }
    return bytes;
}

void ApiServer::Status(const std::vector<std::string>& lines)
{
    Json data = ScanStateJson(engine_.Session());
    data["status"] = lines;
    Broadcast("progress", data);
}

void ApiServer::Alert(const std::string& text) { Broadcast("fault", {{"message", text}}); }

void ApiServer::SectionStored(int section, int sectionsAvailable)
{
    const ScanSession& session = engine_.Session();
    Json data = ScanStateJson(session);
    data["section"] = section;
    data["sections_available"] = sectionsAvailable;
    // The average counter has moved past this frame already.
    const int frameAverage = session.AveragesDone() - 1;
    data["average"] = frameAverage;
    const bool complete = frameAverage >= session.AveragesPerImage();
    data["complete"] = complete;
    // A plan's plane says where it lies in the plan.
    PlanPlaneTaken plane;
    if (const PlanRunner* plan = engine_.Plan(); plan && plan->PlaneOfSection(section, plane)) AddPlanPlane(plane, data);
    PushFrame(data);
    ResolveWaits("frame", data);
    if (!complete) return;
    Broadcast("section", data);
    ResolveWaits("section", data);
}

void ApiServer::Ended(const ScanOutcome& outcome)
{
    const Json data = OutcomeJson(outcome);
    Broadcast("ended", data);
    ResolveWaits("end", data);
    const ApiFailure ended{ApiError::Refused, "the scan ended (" + data["end"].get<std::string>() + ") first"};
    FailWaits("frame", ended);
    FailWaits("section", ended);
}

void ApiServer::EventStarted(int event, int events, double plannedSeconds)
{
    Broadcast("plan", {{"what", "event_started"}, {"event", event}, {"events", events}, {"planned_s", plannedSeconds}});
}

void ApiServer::EventEnded(const PlanEventTimes& times)
{
    Broadcast("plan", {{"what", "event_ended"},
                       {"t", times.T},
                       {"p", times.P},
                       {"g", times.G},
                       {"planned_s", times.PlannedSeconds},
                       {"actual_s", times.ActualSeconds}});
}

void ApiServer::EventHeld(int nextEvent)
{
    Broadcast("plan", {{"what", "held"}, {"next_event", nextEvent}});
}

void ApiServer::Told(const std::string& line) { Broadcast("plan", {{"what", "note"}, {"message", line}}); }

void ApiServer::Ended(const PlanOutcome& outcome)
{
    planSteerer_ = nullptr;
    Json data = PlanOutcomeJson(outcome);
    data["what"] = "ended";
    data["files"] = engine_.PlanFiles();
    if (!engine_.PlanSaveError().empty()) data["save_error"] = engine_.PlanSaveError();
    Broadcast("plan", data);
}
