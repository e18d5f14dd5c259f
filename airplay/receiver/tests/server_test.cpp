/*
 * Checks small parts of the server, each on its own: the feature set's two forms, the throttle on
 * failed authentication, the log ring and the remote-control client. The throttle is handed its
 * time as an argument, so no test sleeps for it; the client talks to a real loopback socket.
 */
#include <gmock/gmock.h>

#include "airplay/receiver/airplay_features.h"
#include "airplay/receiver/server/auth_throttle.h"
#include "airplay/receiver/server/dacp_client.h"
#include "airplay/receiver/server/log_capture.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/net/server_socket.h"
#include "utility/file.h"
#include "utility/queue.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

TEST(AirPlayFeatures, HaveALegacyAndATextForm) {
  auto features = AirPlayFeatures::MakeFeatures({9, 18, 30});
  // The bits are packed from the lowest byte up, giving 00 02 04 40, and written as Base64 without
  // padding.
  EXPECT_EQ(features.CreateString(), "AAIEQA");
  features.SetFeature(100);
  features.SetLegacyFeatures(0x11);
  // Bits 9, 18 and 30 are replaced by 0 and 4, while bit 100 lies beyond the legacy form and
  // stays.
  EXPECT_EQ(features, AirPlayFeatures::MakeFeatures({0, 4, 100}));
  EXPECT_EQ(features.GetLegacyFeatures(), 0x11u);
  EXPECT_EQ(AirPlayFeatures().CreateString(), "");
}

TEST(AuthThrottle, BacksOffFromTheEleventhFailureUntilASuccess) {
  AuthThrottle throttle;
  for (int failure = 0; failure < 10; ++failure) EXPECT_FALSE(throttle.CountFailure(0));
  EXPECT_TRUE(throttle.CountFailure(MillisecondsToUpTicks(999)));
  EXPECT_FALSE(throttle.CountFailure(SecondsToUpTicks(2)));
  for (int failure = 0; failure < 80; ++failure) EXPECT_TRUE(throttle.CountFailure(SecondsToUpTicks(3)));
  // However many failures came before, the wait is bounded: three hours later an attempt is let
  // through again.
  EXPECT_FALSE(throttle.CountFailure(SecondsToUpTicks(10800)));
  throttle.CountSuccess();
  EXPECT_FALSE(throttle.CountFailure(0));
}

TEST(LogRing, KeepsTheNewestText) {
  LogRing ring;
  // The ring holds 32768 characters. This text already pushes out "old", and the next two
  // characters push out two of the dots.
  ring.Append("old" + std::string(32767, '.') + "a");
  ring.Append("bc");
  EXPECT_EQ(ring.Contents(), std::string(32765, '.') + "abc");
}

TEST(DACPClient, QueuesTenCommandsAndReportsARefusal) {
  orvik::UniqueFd listener, connection;
  // Port 0 lets the system choose a free one, which is written back here for the lookup below.
  int port = 0;
  ASSERT_EQ(
      ServerSocketOpen(AF_INET, SOCK_STREAM, IPPROTO_TCP, 0, &port, kSocketBufferSize_DontSet, listener),
      kNoErr);
  // Declared before the client and so destroyed after it, as the client's callback writes to it.
  orvik::Queue<OSStatus> failures;
  std::unique_ptr<AirTunesDACPClient> client;
  ASSERT_EQ(AirTunesDACPClient::Create(
                client, [&failures](OSStatus status) { failures.Write(status); },
                [port](uint64_t, std::stop_token) {
                  return DACPController{"phone.local.", "127.0.0.1", port};
                }),
            kNoErr);

  client->SetDACPID(1);
  // An ID alone is not enough: commands are taken only once the active remote is known too.
  EXPECT_EQ(client->ScheduleCommand("play"), kTimeoutErr);
  client->SetActiveRemoteID(7);
  EXPECT_EQ(client->ScheduleCommand("play"), kNoErr);
  // Once the connection is there, the first command has left the queue and awaits its answer, so
  // exactly ten more fit.
  ASSERT_EQ(SocketAccept(listener.get(), 30, connection), kNoErr);
  for (int waiting = 0; waiting < 10; ++waiting) EXPECT_EQ(client->ScheduleCommand("nextitem"), kNoErr);
  EXPECT_EQ(client->ScheduleCommand("nextitem"), kNoResourcesErr);

  orvik::WriteAll(connection.get(), AsBytes("HTTP/1.1 404 Not Found\r\n\r\n"));
  EXPECT_EQ(failures.ReadTimed(30s), 404);
}

}  // namespace
}  // namespace airplay
