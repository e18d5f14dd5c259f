#include "airplay/receiver/wire/modes.h"

#include "airplay/receiver/log_categories.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

enum class AppStateID : int32_t { kNotApplicable = 0, kSpeech = 1, kPhoneCall = 2, kTurnByTurn = 3 };

template <typename Enum>
Value Number(Enum value) {
  return static_cast<int32_t>(value);
}

template <typename Enum>
OSStatus Read(const Dictionary& item, const char* key, Enum& field) {
  OSStatus err = kNoErr;
  field = static_cast<Enum>(CFDictionaryGetInt64(item, key, &err));
  return err;
}

void AppendAppState(Array& states, AppStateID id, AirPlayTriState change) {
  if (change == AirPlayTriState::kNotApplicable) return;
  states.push_back(Dictionary{{"appStateID", Number(id)}, {"state", change != AirPlayTriState::kFalse}});
}

OSStatus AppendResource(Array& resources, AirPlayResourceID id, const AirPlayResourceChange& change) {
  using enum AirPlayTransferType;
  if (change.type == kNotApplicable) return kNoErr;
  Dictionary resource = {{"resourceID", Number(id)}, {"transferType", Number(change.type)}};
  if (change.priority != 0) resource.Set("transferPriority", change.priority);
  if (change.takeConstraint != 0) resource.Set("takeConstraint", change.takeConstraint);
  if (change.borrowOrUnborrowConstraint != 0) {
    if (change.type != kTake && change.type != kBorrow) return kParamErr;
    resource.Set(change.type == kTake ? "borrowConstraint" : "unborrowConstraint",
                 change.borrowOrUnborrowConstraint);
  }
  resources.push_back(std::move(resource));
  return kNoErr;
}

OSStatus ParseAppState(const Dictionary& item, AirPlayModeState& state) {
  switch (static_cast<AppStateID>(CFDictionaryGetInt64(item, "appStateID"))) {
    case AppStateID::kSpeech:
      AP_RETURN_IF_ERROR(Read(item, "entity", state.speech.entity));
      return Read(item, "speechMode", state.speech.mode);
    case AppStateID::kPhoneCall:
      return Read(item, "entity", state.phoneCall);
    case AppStateID::kTurnByTurn:
      return Read(item, "entity", state.turnByTurn);
    case AppStateID::kNotApplicable:
      return kNoErr;
  }
  AP_LOG(gCoreLog, kLogLevelNotice, "### Ignoring unknown app state %@\n", item);
  return kNoErr;
}

OSStatus ParseResource(const Dictionary& item, AirPlayModeState& state) {
  switch (static_cast<AirPlayResourceID>(CFDictionaryGetInt64(item, "resourceID"))) {
    case AirPlayResourceID::kMainScreen:
      return Read(item, "entity", state.screen);
    case AirPlayResourceID::kMainAudio:
      return Read(item, "entity", state.mainAudio);
    case AirPlayResourceID::kNotApplicable:
      return kNoErr;
  }
  AP_LOG(gCoreLog, kLogLevelNotice, "### Ignoring unknown resource state %@\n", item);
  return kNoErr;
}

OSStatus ParseItems(ValueView items, OSStatus (*parse)(const Dictionary&, AirPlayModeState&),
                    AirPlayModeState& state) {
  if (!items.As<Array>()) return kNoErr;
  for (const Value& item : *items.As<Array>()) {
    if (!item.As<Dictionary>()) return kTypeErr;
    AP_RETURN_IF_ERROR(parse(*item.As<Dictionary>(), state));
  }
  return kNoErr;
}

}  // namespace

OSStatus AirPlayCreateModesDictionary(const AirPlayModeChanges& changes,
                                      std::optional<std::string_view> reason, Dictionary& modes) {
  Array appStates;
  AppendAppState(appStates, AppStateID::kPhoneCall, changes.phoneCall);
  if (changes.speech != AirPlaySpeechMode::kNotApplicable) {
    appStates.push_back(
        Dictionary{{"appStateID", Number(AppStateID::kSpeech)}, {"speechMode", Number(changes.speech)}});
  }
  AppendAppState(appStates, AppStateID::kTurnByTurn, changes.turnByTurn);

  Array resources;
  AP_RETURN_IF_ERROR(AppendResource(resources, AirPlayResourceID::kMainScreen, changes.screen));
  AP_RETURN_IF_ERROR(AppendResource(resources, AirPlayResourceID::kMainAudio, changes.mainAudio));

  modes = {};
  if (!appStates.empty()) modes.Set("appStates", std::move(appStates));
  if (!resources.empty()) modes.Set("resources", std::move(resources));
  if (reason) modes.Set("reasonStr", *reason);
  return kNoErr;
}

OSStatus AirPlayReceiverSessionMakeModeStateFromDictionary(const Dictionary& modes, AirPlayModeState& state) {
  state = {};
  AP_RETURN_IF_ERROR(ParseItems(modes.Find("appStates"), ParseAppState, state));
  return ParseItems(modes.Find("resources"), ParseResource, state);
}

const char* AirPlayEntityToString(AirPlayEntity entity) {
  switch (entity) {
    case AirPlayEntity::kNotApplicable:
      return "n/a";
    case AirPlayEntity::kController:
      return "controller";
    case AirPlayEntity::kAccessory:
      return "accessory";
  }
  return "?";
}

const char* AirPlaySpeechModeToString(AirPlaySpeechMode mode) {
  switch (mode) {
    case AirPlaySpeechMode::kNone:
      return "none";
    case AirPlaySpeechMode::kNotApplicable:
      return "n/a";
    case AirPlaySpeechMode::kSpeaking:
      return "speaking";
    case AirPlaySpeechMode::kRecognizing:
      return "recognizing";
  }
  return "?";
}

}  // namespace airplay
