/*
 * Maps a playable's kind to a newly made decoder, owned by the caller and not yet initialised. The
 * two functions cover different kinds: HttpLive, for example, gets a decoder with its own output
 * but none for the mix.
 */
#include "player/pipeline/decoder_factory.h"

#include "player/pipeline/decoder_avdtp.h"
#include "player/pipeline/decoder_nomix.h"
#include "player/pipeline/decoder_null.h"
#include "player/pipeline/decoder_socket.h"
#include "utility/expect.h"

namespace orvik {

// A non-null result does not mean that the playable was accepted: DecoderAvdtp, for one, notes a
// bad URL in its constructor and reports it only when Init fails.
std::unique_ptr<Decoder> DecoderFactory::MakeDecoder(const OVKPlayable& playable, int64_t latency_time_us) {
  std::unique_ptr<Decoder> new_decoder;
  switch (playable.kind) {
    case OVKPlayableKind::Http:
    case OVKPlayableKind::HttpLive:
      new_decoder = std::make_unique<DecoderNomixHttp>(playable, latency_time_us);
      break;
    case OVKPlayableKind::LocalFile:
    case OVKPlayableKind::NetworkFile:
      new_decoder = std::make_unique<DecoderNomixFile>(playable, latency_time_us);
      break;
    case OVKPlayableKind::BufferedSocket:
      new_decoder = std::make_unique<DecoderSocket>(playable, latency_time_us);
      break;
    case OVKPlayableKind::Avdtp:
      new_decoder = std::make_unique<DecoderAvdtp>(playable, latency_time_us);
      break;
    case OVKPlayableKind::NullPlayback:
      new_decoder = std::make_unique<DecoderNull>(playable, latency_time_us);
      break;
    // These leave the pointer null, which the check after the switch catches.
    case OVKPlayableKind::Undefined:
    case OVKPlayableKind::NumKinds:
      DebugLog::Output(DebugLog::ERROR, "MakeDecoder: Unsupported playable type: %d\n",
                       static_cast<int>(playable.kind));
      break;
  }
  OVK_EXPECT(new_decoder != nullptr);
  return new_decoder;
}

std::unique_ptr<DecoderMix> DecoderFactory::MakeDecoderMix(const OVKPlayable& playable,
                                                           int64_t latency_time_us) {
  switch (playable.kind) {
    case OVKPlayableKind::Http:
      return std::make_unique<DecoderMixHttp>(playable, latency_time_us);
    case OVKPlayableKind::LocalFile:
    case OVKPlayableKind::NetworkFile:
      return std::make_unique<DecoderMixFile>(playable, latency_time_us);
    // Not logged, since null is the ordinary answer for a kind that needs its own output.
    default:
      return nullptr;
  }
}

}  // namespace orvik
