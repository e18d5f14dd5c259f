#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

// Modes say which side, the sender ("controller") or the receiver ("accessory"), has the screen, the
// audio, the microphone and so on. The numbers are those of the wire; zero always means "not given".

namespace airplay {

enum class AirPlayEntity : int32_t { kNotApplicable = 0, kController = 1, kAccessory = 2 };
enum class AirPlaySpeechMode : int32_t { kNone = -1, kNotApplicable = 0, kSpeaking = 1, kRecognizing = 2 };
enum class AirPlayTriState : int32_t { kFalse = -1, kNotApplicable = 0, kTrue = 1 };
enum class AirPlayTransferType : int32_t {
  kNotApplicable = 0,
  kTake = 1,
  kUntake = 2,
  kBorrow = 3,
  kUnborrow = 4
};
enum class AirPlayResourceID : int32_t { kNotApplicable = 0, kMainScreen = 1, kMainAudio = 2 };
using AirPlayTransferPriority = int32_t;
using AirPlayConstraint = int32_t;

struct AirPlayModeState {
  struct Speech {
    AirPlayEntity entity{};
    AirPlaySpeechMode mode{};
  };

  AirPlayEntity screen{};
  AirPlayEntity mainAudio{};
  Speech speech;
  AirPlayEntity phoneCall{};
  AirPlayEntity turnByTurn{};
};

struct AirPlayResourceChange {
  AirPlayTransferType type{};
  AirPlayTransferPriority priority = 0;
  AirPlayConstraint takeConstraint = 0;
  AirPlayConstraint borrowOrUnborrowConstraint = 0;
};

struct AirPlayModeChanges {
  AirPlayResourceChange screen;
  AirPlayResourceChange mainAudio;
  AirPlaySpeechMode speech{};
  AirPlayTriState phoneCall{};
  AirPlayTriState turnByTurn{};
};

// kParamErr for a borrowing constraint on a transfer that can have none.
OSStatus AirPlayCreateModesDictionary(const AirPlayModeChanges& changes,
                                      std::optional<std::string_view> reason, Dictionary& modes);

OSStatus AirPlayReceiverSessionMakeModeStateFromDictionary(const Dictionary& modes, AirPlayModeState& state);

const char* AirPlayEntityToString(AirPlayEntity entity);
const char* AirPlaySpeechModeToString(AirPlaySpeechMode mode);

}  // namespace airplay
