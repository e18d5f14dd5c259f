/*
 * Turns the words of a command into a typed call. Invoke fixes the function at compile time, which
 * gives all functions one signature, and InvokeWith makes an Argument for each parameter after the
 * handle. Inputs take words off the shared view, and outputs take none but have a Print, whose
 * text follows the result.
 */
#pragma once

// Builds a flat function's arguments from words, by their types, and prints its outputs.

#include <span>
#include <tuple>
#include <utility>

#include "bus/ovdbus.h"
#include "utility/text.h"

namespace orvik::shell {

using Words = std::span<const std::string_view>;

// Returns the first word and moves the caller's view past it. At least one word must be left.
inline std::string Next(Words& words) { return std::string(std::exchange(words, words.subspan(1)).front()); }

// An input number, flag or enumeration. A buffer's size is one too.
template <typename T>
struct Argument {
  explicit Argument(Words& words) : value(static_cast<T>(std::stoll(Next(words)))) {}
  T get() { return value; }
  T value;
};

// An output number; 99 shows that it was left alone.
template <typename T>
struct Argument<T*> {
  explicit Argument(Words&) {}
  T* get() { return &value; }
  std::string Print() const { return std::to_string(value); }
  T value = static_cast<T>(99);
};

template <>
struct Argument<const char*> {
  // The order of the members matters: is_null looks at the word before text takes it off the view.
  explicit Argument(Words& words) : is_null(words.front() == "NULL"), text(Next(words)) {}
  const char* get() { return is_null ? nullptr : text.c_str(); }
  bool is_null;
  std::string text;
};

template <>
struct Argument<char*> {
  explicit Argument(Words&) {}
  char* get() { return buffer; }
  std::string Print() const { return buffer; }
  // The buffer's size is a separate input word, so a command must not give more than 256.
  char buffer[256] = "untouched";
};

// The word is the track's name; its duration is always 5.
template <>
struct Argument<const OVDBusMetadata*> : Argument<const char*> {
  using Argument<const char*>::Argument;
  // The pointers are set here and not in the constructor, because the object is moved into the
  // tuple afterwards and they would still point into the old one.
  const OVDBusMetadata* get() {
    record = {.track_name = text.c_str(), .track_duration = &duration};
    return is_null ? nullptr : &record;
  }
  uint32_t duration = 5;
  OVDBusMetadata record{};
};

template <>
struct Argument<const OVDBusAudioFormat*> {
  explicit Argument(Words&) {}
  const OVDBusAudioFormat* get() { return &format; }
  OVDBusAudioFormat format{50, 48000, 24, nullptr, 2, false, true, true, 7};
};

template <>
struct Argument<const OVDBusTriggerValue*> {
  explicit Argument(Words& words) : trigger{std::stoull(Next(words))} {}
  const OVDBusTriggerValue* get() { return &trigger; }
  OVDBusTriggerValue trigger;
};

template <>
struct Argument<OVDBusSpeakerProperty*> {
  explicit Argument(Words&) {}
  OVDBusSpeakerProperty* get() { return speakers; }
  std::string Print() const {
    return StringPrintf("%s,%s,%s", speakers[0].serial, speakers[1].serial, speakers[2].serial);
  }
  // "old" in the output marks an entry that the function did not fill.
  OVDBusSpeakerProperty speakers[3] = {{.serial = "old"}, {.serial = "old"}, {.serial = "old"}};
};

// Printed as text, so ask only for string settings.
template <>
struct Argument<OVDBusActionSettingValue*> {
  explicit Argument(Words&) {}
  OVDBusActionSettingValue* get() { return &value; }
  std::string Print() const { return value.string_value; }
  // Starts as a valid string, so Print also works when the call sets nothing.
  OVDBusActionSettingValue value{.string_value = "untouched"};
};

template <typename Result, typename... Parameters>
std::string InvokeWith(Result (*function)(OVDBusHandle, Parameters...), OVDBusHandle handle,
                       [[maybe_unused]] Words words) {
  // Braces evaluate their elements from left to right, so the words go to the parameters in order;
  // the arguments of a plain function call have no such order.
  std::tuple arguments{Argument<Parameters>(words)...};
  // The result must be a number, flag or enumeration; true prints as 1.
  std::string line =
      std::to_string(std::apply([&](auto&... each) { return function(handle, each.get()...); }, arguments));
  const auto print = [&](const auto& argument) {
    // Inputs have no Print and are left out of the line.
    if constexpr (requires { argument.Print(); }) line += " " + argument.Print();
  };
  std::apply([&](const auto&... each) { (print(each), ...); }, arguments);
  return line;
}

template <auto Function>
std::string Invoke(OVDBusHandle handle, Words words) {
  return InvokeWith(Function, handle, words);
}

}  // namespace orvik::shell
