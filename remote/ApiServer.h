// The local API server: listens on a Unix-domain socket (owner-only) and,
// when asked, on a loopback TCP port; makes a new token at start and writes
// it, owner-only, beside the socket; reads request lines from each client,
// answers them from the engine, and pushes the engine's events to clients
// that subscribed. Everything runs on the thread of the engine's timer, so a
// request sees the engine between two ticks, never in the middle of one.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ScanSession.h"
#include "remote/ApiConnection.h"
#include "remote/RemoteEngine.h"

struct ApiEndpoint {
    std::string SocketPath; // Unix-domain socket
    int TcpPort = -1;       // loopback TCP as well when 0 or above (0: any free port)
    std::string TokenPath;
};

// The socket and token file in a settings folder (a path ending in "/").
ApiEndpoint DefaultApiEndpoint(const std::string& settingsFolder);

class ApiServer : public QObject, public ScanObserver, public PlanObserver {
public:
    explicit ApiServer(RemoteEngine& engine);
    ~ApiServer() override;

    // Writes the token file and listens; false with the reason when either fails.
    bool Listen(const ApiEndpoint& endpoint, std::string& error);
    void Close();
    const std::string& Token() const { return token_; }
    // The TCP port listened on; 0 when none.
    int TcpPort() const { return tcp_.isListening() ? tcp_.serverPort() : 0; }
    int Connections() const { return static_cast<int>(connections_.size()); }
    // Loopback TCP is open to every local user: at most this many of its
    // connections from one user may wait to show the token; one more from that
    // user is closed at once. Each user has places of their own, so another
    // user's waiting connections never keep the token holder out.
    static constexpr int MaxTcpWaitingForToken = 8;

    // The engine's events, for every subscribed client.
    void Status(const std::vector<std::string>& lines) override;
    void Alert(const std::string& text) override;
    void SectionStored(int section, int sectionsAvailable) override;
    void Ended(const ScanOutcome& outcome) override;
    // A plan's events ("plan"), for every subscribed client.
    void EventStarted(int event, int events, double plannedSeconds) override;
    void EventEnded(const PlanEventTimes& times) override;
    void EventHeld(int nextEvent) override;
    void Told(const std::string& line) override;
    void Ended(const PlanOutcome& outcome) override;

private:
    bool ListenLocal(const std::string& path, std::string& error);
    void AcceptLocal();
    void AcceptTcp();
    ApiConnection& Adopt(QIODevice* socket, bool loopbackTcp, std::function<void()> abort);
    // Connections over loopback TCP from this user (none: not known) waiting to show the token.
    int WaitingForTokenOverTcp(std::optional<std::uint32_t> peerUser) const;
    void CloseOverdueConnections();
    void ReadRequests(ApiConnection& connection);
    void Handle(ApiConnection& connection, const std::string& line);
    void HandleAuthenticated(ApiConnection& connection, const ApiRequest& request);
    void Authenticate(ApiConnection& connection, const ApiRequest& request);
    void Subscribe(ApiConnection& connection, const ApiRequest& request, bool subscribe);
    void AddWait(ApiConnection& connection, const ApiRequest& request);
    void ResolveWaits(const std::string& what, const Json& result);
    void FailWaits(const std::string& what, const ApiFailure& failure);
    void ExpireWaits();
    void Broadcast(const std::string& event, const Json& data);
    void PushFrame(const Json& data);
    static QByteArray FrameMessage(const ScanSession& session, const Json& data);
    void Forget(ApiConnection* connection);

    RemoteEngine& engine_;
    QLocalServer local_;
    QTcpServer tcp_;
    QTimer waitClock_;
    std::string token_;
    std::string tokenPath_;
    std::vector<std::unique_ptr<ApiConnection>> connections_;
    // The client whose hook a plan waits for between its events: when it goes, the plan stops.
    const ApiConnection* planSteerer_ = nullptr;
};
