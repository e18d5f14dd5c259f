/*
 * Runs one pairing session, its type picked by the first input byte, on messages cut from the
 * rest. Results are ignored; the session only has to survive.
 */
#include "airplay/support/pairing/pairing_session.h"
#include "airplay/support/pairing/shared_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  // A session type, then messages that each have a 16-bit length.
  static LogCategory quiet{"Quiet", "", kLogLevelOff};
  // No file can be created below this path, so a run leaves nothing on disk for the next.
  Keychain nowhere("/dev/null");
  PairingSharedState shared{.keychain = &nowhere};
  PairingDelegate delegate;
  delegate.copyIdentity_f = [](bool, std::string* identifier, PublicKey*, SecretKey*) {
    *identifier = "accessory";
    return kNoErr;
  };
  orvik::ByteReader in(input);
  const auto session = PairingSessionCreate(delegate, static_cast<PairingSessionType>(in.U8() % 16));
  PairingSessionSetSharedState(*session, shared);
  PairingSessionSetLogging(*session, quiet);
  PairingSessionSetSetupCode(*session, "1234");
  // A small limit, so that longer replies have to be split.
  PairingSessionSetMTU(*session, 200);
  Bytes reply;
  bool done = false;
  while (!in.empty()) PairingSessionExchange(*session, in.Take(in.Big<uint16_t>()), reply, done);
  return 0;
}
