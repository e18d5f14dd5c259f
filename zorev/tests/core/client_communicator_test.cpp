/*
 * Tests ClientCommunicatorImpl without a network. The tests play the apps by calling the server's
 * event methods, and the other services by passing messages to the service. OfflineServer notes in
 * each Peer what was sent or closed, and the Outbox holds what the service sends on. The fixture's
 * `open` makes a connection, which stays blocked until it is admitted.
 */
#include <gmock/gmock.h>

#include "zorev/clientcomm/client_communicator_impl.h"
#include "zorev/tests/support/outbox.h"

namespace quarn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The connection list without a network or a monitor thread.
class OfflineServer : public WebsocketServer {
 public:
  struct Peer {
    SocketId id = 0;
    int received = 0;
    bool closed = false;
  };

  using WebsocketServer::onClose;
  using WebsocketServer::onOpen;
  using WebsocketServer::onPing;
  using WebsocketServer::onReceivePacket;
  using WebsocketServer::sweep;

  void start(uint16_t, unsigned) override {}
  void stop() override {}

 private:
  // The handle does not own the peer, so a test must keep the pointer from `open`; a handle whose
  // peer is gone would lock to null here.
  static Peer& peer(const Handle& hdl) { return *std::static_pointer_cast<Peer>(hdl.lock()); }
  void sendText(const Handle& hdl, const std::string&) override { ++peer(hdl).received; }
  void closeConnection(const Handle& hdl) override { peer(hdl).closed = true; }
};

class AppLink : public testing::Test {
 protected:
  AppLink() {
    service->setMessageSender(outbox);
    service->start();
  }
  ~AppLink() override { service->finish(); }

  // Learns the id from a session command, which passes a blocked connection.
  std::shared_ptr<OfflineServer::Peer> open(bool admitted) {
    const auto peer = std::make_shared<OfflineServer::Peer>();
    server->onOpen(peer, "::1");
    server->onReceivePacket(peer, R"({"command": "startSession"})");
    peer->id = socketIdOf(outbox->take(Outbox::withId(kMsgSessionStartSession)));
    // A new connection is blocked; this message, sent with just the id, admits it.
    if (admitted) service->handleMessage(kMsgClientcommBlockPacket, socketBody(peer->id));
    return peer;
  }

  // Declared before `service`, so that its initialiser cannot run after the factory has stored the
  // server here.
  OfflineServer* server = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::shared_ptr<ClientCommunicatorImpl> service = std::make_shared<ClientCommunicatorImpl>([this] {
    auto made = std::make_unique<OfflineServer>();
    server = made.get();
    return made;
  });
};

TEST_F(AppLink, PacketsReachOnlyTheAdmittedAppsThatTheyAddress) {
  const auto blocked = open(false), first = open(true), second = open(true);
  const auto receivers = [&](const Json& body) {
    service->handleMessage(kMsgSendPacket, body);
    std::vector<int> counts;
    // Reads and resets each count, so that an expectation sees one packet's receivers.
    for (const auto& peer : {blocked, first, second}) counts.push_back(std::exchange(peer->received, 0));
    return counts;
  };
  const Json status = commandPacket("notifyDeviceStatusChanged");
  EXPECT_THAT(receivers(broadcastBody(status)), ElementsAre(0, 1, 1));
  EXPECT_THAT(receivers(broadcastBody(status, first->id)), ElementsAre(0, 0, 1));
  // Id 0 is not a broadcast: of the two admitted apps, the one opened first gets the packet.
  EXPECT_THAT(receivers(packetBody(0, status)), ElementsAre(0, 1, 0));
  EXPECT_THAT(receivers(packetBody(second->id, status)), ElementsAre(0, 0, 1));
  EXPECT_THAT(receivers(packetBody(blocked->id, status)), ElementsAre(0, 0, 0));
  // The block holds back the status but not a session error.
  EXPECT_THAT(receivers(packetBody(blocked->id, commandPacket("notifySessionError"))), ElementsAre(1, 0, 0));
}

TEST_F(AppLink, ARejectedAppGetsNoCommandInAndIsNotReportedLost) {
  const auto rejected = open(false), leaving = open(true);
  service->handleMessage(kMsgClientcommCloseSocket, socketBody(rejected->id));
  server->onReceivePacket(rejected, R"({"command": "play"})");
  server->onClose(rejected);
  server->onClose(leaving);
  EXPECT_TRUE(rejected->closed);
  EXPECT_THAT(outbox->takeAll(Outbox::withId(kMsgPlaybackPlay)), IsEmpty());
  EXPECT_THAT(outbox->takeAll(Outbox::withId(kMsgSessionLostConnection)),
              ElementsAre(socketBody(leaving->id)));
}

TEST_F(AppLink, OnlyPingsKeepAConnectionPastTheEighthSweep) {
  const auto talking = open(true), pinging = open(true);
  // The check comes before the sweep, so the connection is still open after seven sweeps, and the
  // eighth closes it although a command came in before each one.
  for (int sweep = 1; sweep <= 8; ++sweep) {
    EXPECT_FALSE(talking->closed) << sweep;
    server->onReceivePacket(talking, R"({"command": "play"})");
    server->onPing(pinging);
    server->sweep();
  }
  EXPECT_TRUE(talking->closed);
  // The closed connection has left the list without an onClose.
  EXPECT_EQ(service->dump("state"), "1: " + std::to_string(pinging->id) + ", ::1\n");
}

}  // namespace
}  // namespace quarn::test
