/*
 * Drives SessionManagerImpl through the life of a session by handing it messages and reading what
 * it sends from a recording Outbox. Taking a message removes it there, so a check sees just what
 * came since the last one of its kind. A session is started, waits for the grant of resources, and
 * then ends, either suspended for a later resume or stopped.
 */
#include <gmock/gmock.h>

#include "zorev/session/session_manager_impl.h"
#include "zorev/tests/support/outbox.h"

namespace quarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// This is 2147483649, past the signed 32-bit range, so an id forced through such an int would turn
// negative.
constexpr SocketId kOwner = 0x80000001;
constexpr SocketId kOther = 12;

class Sessions : public testing::Test {
 protected:
  Sessions() { service.setMessageSender(outbox); }

  void command(MessageId id, SocketId from, Json::Object packet = {}) {
    service.handleMessage(id, packetBody(from, std::move(packet)));
  }
  void start() {
    command(kMsgSessionStartSession, kOwner, {{"appId", "a"}, {"sessionCredential", "secret"}});
  }
  // Returns the session id.
  Json cast() {
    start();
    service.handleMessage(kMsgSessionGrantResources, {});
    return toApp("notifySessionStarted")["sessionId"];
  }
  Json toApp(const char* command) { return outbox->take(Outbox::toApps(command))["packet"]; }
  std::vector<Json> closed() { return outbox->takeAll(Outbox::withId(kMsgClientcommCloseSocket)); }

  std::vector<int> states() {
    std::vector<int> states;
    const auto to_playback = [](const Outbox::Sent& sent) { return sent.target == kServicePlayback; };
    for (const Json& body : outbox->takeAll(to_playback)) states.push_back(body["state"].asInt());
    return states;
  }

  // The wrong id comes from kOther, and its connection alone may be closed for it; kOwner's must
  // stay.
  void expectRefusal(MessageId id, int error_code) {
    command(id, kOther, {{"sessionId", "wrong"}});
    EXPECT_EQ(toApp("notifySessionError")["errorCode"].asInt(), error_code);
    EXPECT_THAT(closed(), ElementsAre(socketBody(kOther)));
  }

  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  SessionManagerImpl service;
};

// The error code follows the stage: 1101 with no session, 1002 while the grant is awaited, 1102
// for a wrong id after it.
TEST_F(Sessions, ACommandThatDoesNotFitClosesItsConnectionAndChangesNothing) {
  expectRefusal(kMsgSessionEndSession, 1101);
  expectRefusal(kMsgSessionResumeSession, 1101);
  start();
  expectRefusal(kMsgSessionStartSession, 1002);
  expectRefusal(kMsgSessionResumeSession, 1002);
  service.handleMessage(kMsgSessionGrantResources, {});
  expectRefusal(kMsgSessionEndSession, 1102);
  expectRefusal(kMsgSessionResumeSession, 1102);
  // The start and the grant account for both states; a refusal that changed the session would add
  // another.
  EXPECT_THAT(states(), ElementsAre(1, 2));
}

TEST_F(Sessions, AnEndBeforeTheGrantHandsTheSpeakerBackWhenItComes) {
  const auto releases = [&] { return outbox->takeAll(Outbox::withId(kMsgSpeakerReleaseResources)); };
  start();
  // No session id is given, yet the end is accepted while the grant is still awaited.
  command(kMsgSessionEndSession, kOwner);
  EXPECT_THAT(closed(), ElementsAre(socketBody(kOwner)));
  EXPECT_THAT(releases(), IsEmpty());
  // The ended session keeps its place until the grant arrives, so a new start is still refused.
  expectRefusal(kMsgSessionStartSession, 1002);
  service.handleMessage(kMsgSessionGrantResources, {});
  EXPECT_EQ(releases().size(), 1u);
  // State 2, which follows a grant in the other tests, is absent: the ended session does not go on
  // to cast.
  EXPECT_THAT(states(), ElementsAre(1, 4, 0));
}

TEST_F(Sessions, ASessionOutlivesItsLastConnectionAndIsResumed) {
  const Json id = cast();
  command(kMsgSessionEndSession, kOwner, {{"sessionId", id}});
  EXPECT_TRUE(toApp("notifySessionEnded")["suspended"].asBool());
  EXPECT_THAT(closed(), ElementsAre(socketBody(kOwner)));

  command(kMsgSessionResumeSession, kOther, {{"sessionId", id}});
  EXPECT_EQ(toApp("notifySessionResumed")["sessionId"], id);
  // The dump gives the credential's length, 6 for "secret", instead of its text.
  EXPECT_THAT(service.dump("state"), HasSubstr("credential : 6\nsocketId[0]: 12\n"));

  command(kMsgSessionEndSession, kOther, {{"sessionId", id}, {"stopCasting", true}});
  EXPECT_THAT(closed(), ElementsAre(socketBody(kOther)));
  EXPECT_EQ(outbox->takeAll(Outbox::withId(kMsgQueuePurgeQueue)).size(), 1u);
  // Suspending and resuming post no state; the 0 comes from the end with stopCasting.
  EXPECT_THAT(states(), ElementsAre(1, 2, 0));
}

}  // namespace
}  // namespace quarn::test
