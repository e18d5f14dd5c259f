/*
 * Builds a value tree from a format string and its arguments. Run repeats Step, which opens or
 * closes a container, takes a literal, or hands a conversion to Convert; the values end up in Add,
 * which puts them into the innermost open container. The stack open_ and the pending key_ are the
 * state that links these steps. Arguments are taken strictly in format order, so even a conversion
 * whose value is dropped must take its own.
 */
#include "airplay/support/value/plist_builder.h"

#include <utility>

#include "airplay/support/base/calendar.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/text/uuid_text.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"
#include "utility/glib_ptr.h"

namespace airplay {
namespace {

// The modifiers of one conversion.
struct Modifiers {
  int altForm = 0;
  // Two or more make "%i" take a 64-bit integer instead of an int.
  int longs = 0;
  // Set by '?' when its argument is 0: the conversion still takes its arguments, but adds nothing.
  bool skip = false;
  // Empty means that no precision was given, which is not the same as 0: "%s" then has no limit.
  std::optional<size_t> precision;
};

// The most significant byte comes first, so 0x41424344 gives "ABCD". If the conversion from Mac
// encoding fails, the four bytes are used as they are. The explicit length keeps a zero byte
// inside the code from ending the text.
Value FourCharString(uint32_t code) {
  std::array<uint8_t, 4> bytes{};
  orvik::StoreBig<uint32_t>(bytes.data(), code);
  gsize length = 0;
  const auto converted = orvik::Adopt(
      g_convert(AsText(bytes).data(), bytes.size(), "UTF-8", "MACINTOSH", nullptr, &length, nullptr));
  return converted ? std::string_view(converted.get(), length) : AsText(bytes);
}

// Containers are filled in place: nothing is added to one while another inside it is open, so pointers hold.
class Builder {
 public:
  Builder(Value* parent, std::string_view format, FormatArgs args)
      : rest_(format), args_(args), open_{{parent}} {}

  // Containers still open at the end of the format are closed here, and the entry for the parent
  // as well, which fills in the copies requested at that level. An error returns earlier: `top` is
  // then left alone, but what was already added to the parent stays.
  OSStatus Run(std::optional<Value>* top) {
    while (!rest_.empty()) AP_RETURN_IF_ERROR(Step());
    while (!open_.empty()) Close();
    if (top) *top = std::move(top_);
    return kNoErr;
  }

 private:
  struct Open {
    // Null when there is no parent and nothing is open.
    Value* container;
    // Marks the container that top_ was copied from, so that Close can renew the copy.
    bool isTop = false;
    std::vector<Value*> copies;  // Asked for by "%@".
  };

  Value* Current() const { return open_.back().container; }
  Dictionary* CurrentDictionary() const { return Current() ? Current()->As<Dictionary>() : nullptr; }

  OSStatus Step() {
    if (TakeChar(rest_, '{')) return Add(Dictionary(), true);
    if (TakeChar(rest_, '[')) return Add(Array(), true);
    if (TakeChar(rest_, '%')) return Convert();
    if (TakeChar(rest_, '}') || TakeChar(rest_, ']')) {
      // The last entry stands for the parent and is not the format's to close, so this is one
      // closing character too many.
      if (open_.size() == 1) return kMalformedErr;
      Close();
      return kNoErr;
    }
    // Only '=' and ';' end a literal, and a bracket inside it is plain text. A literal value
    // therefore needs its ';' before a closing brace, as in "{a=b;c=%i}". A conversion ends by
    // itself, and a ';' after it would be read as an empty literal.
    const std::string_view literal = TakeUntil(rest_, "=;");
    if (TakeChar(rest_, '=')) return SetKey(literal);
    TakeChar(rest_, ';');
    return Add(literal);
  }

  void Close() {
    const Open& closed = open_.back();
    // Copies are made on closing because only now is the container complete. This must come before
    // pop_back, which destroys the entry that `closed` refers to.
    for (Value* copy : closed.copies) *copy = closed.container ? *closed.container : Value();
    // top_ was copied when this container was still empty, so it is replaced by the filled one.
    if (closed.isTop) top_ = *closed.container;
    open_.pop_back();
  }

  OSStatus SetKey(Value key) {
    // A key needs an open dictionary and no other key waiting for its value.
    if (!CurrentDictionary() || key_) return kMalformedErr;
    key_ = std::move(key);
    return kNoErr;
  }

  OSStatus Add(Value value, bool opens = false) {
    Value* added = nullptr;
    if (Dictionary* dictionary = CurrentDictionary()) {
      if (!key_) return kMalformedErr;
      // exchange empties key_ as it hands the key over, so the next value needs a new one.
      added = &dictionary->Set(*std::exchange(key_, std::nullopt), std::move(value));
    } else {
      // What is not a dictionary must be an array here: Add opens no other kind, and
      // CFPropertyListBuildFormatted checks the parent.
      added = &(Current() ? *Current()->As<Array>() : loose_).emplace_back(std::move(value));
    }
    const bool first = !top_;
    // Only the first value added becomes the top one. With a parent that is the first value put
    // into it, not the parent itself.
    if (first) top_ = *added;
    if (opens) open_.push_back({added, first});
    return kNoErr;
  }

  // Reads flags, then a precision, then the code. The arguments follow the same order: first the
  // condition of '?', then the precision of '*', then the value.
  OSStatus Convert() {
    Modifiers modifiers;
    for (const char flag : TakeCount(rest_, strnspn(rest_, "#l?"))) {
      modifiers.altForm += flag == '#';
      modifiers.longs += flag == 'l';
      if (flag == '?') modifiers.skip = args_.Take().Integer() == 0;
    }
    if (TakeChar(rest_, '.')) {
      const int64_t precision = TakeChar(rest_, '*') ? args_.Take().Integer() : TakeNumber(rest_).value_or(0);
      if (precision < 0) return kSizeErr;
      modifiers.precision = precision;
    }
    if (TakeChar(rest_, 'k')) return ConvertKey(modifiers);
    if (rest_.empty()) return kFormatErr;
    const char code = TakeCount(rest_, 1)[0];
    if (modifiers.precision && code != 'U' && code != 'a' && code != 's') return kFormatErr;
    if (code == '@') return RememberContainer();

    std::optional<Value> value;
    AP_RETURN_IF_ERROR(TakeValue(code, modifiers, value));
    // The key goes with the dropped value, or the next key would be refused. For "{a=%?ib=%i}"
    // with 0, 5 and 7, the 5 is taken but unused and the result holds only b = 7.
    if (modifiers.skip || !value) {
      key_.reset();
      return kNoErr;
    }
    // "%##O" merges the entries of a dictionary into the current one instead of adding it as a
    // single value.
    return AsciiLower(code) == 'o' && modifiers.altForm >= 2 ? Merge(*value) : Add(std::move(*value));
  }

  OSStatus ConvertKey(const Modifiers& modifiers) {
    if (modifiers.skip) return kUnsupportedErr;
    const std::string_view code = TakeCount(rest_, 1);
    // At the end of the format `code` is empty and no '=' follows, so this test also guards
    // code[0] below.
    if (!TakeChar(rest_, '=') || !strnspnx(code, modifiers.precision ? "s" : "COoUs")) return kFormatErr;
    std::optional<Value> key;
    AP_RETURN_IF_ERROR(TakeValue(code[0], modifiers, key));
    // A missing argument is an error for a key, whereas Convert just leaves out a missing value.
    return key ? SetKey(std::move(*key)) : kParamErr;
  }

  // Only notes where to write. Close stores the copy, so the caller's pointer must stay valid
  // until the container is closed.
  OSStatus RememberContainer() {
    const FormatArg target = args_.Take();
    if (!target.As<Value*>() || !target.Pointer()) return kParamErr;
    open_.back().copies.push_back(*target.As<Value*>());
    return kNoErr;
  }

  OSStatus Merge(const Value& value) {
    // The merged entries bring their own keys, so none may be waiting.
    if (!CurrentDictionary() || key_) return kParamErr;
    if (!value.As<Dictionary>()) return kTypeErr;
    CFDictionaryMergeDictionary(*CurrentDictionary(), *value.As<Dictionary>());
    return kNoErr;
  }

  int TakeInt() { return static_cast<int>(args_.Take().Integer()); }

  // Leaves `value` empty for a missing argument.
  OSStatus TakeValue(char code, const Modifiers& modifiers, std::optional<Value>& value) {
    switch (code) {
      case 'D':
      case 'd':
        return TakeData(modifiers, value);
      case 'O':
      case 'o':
        value = args_.Take().Object();
        break;
      case 'C':
        value = FourCharString(TakeInt());
        break;
      case 'b':
        value = TakeInt() != 0;
        break;
      case 'f':
        value = args_.Take().Double();
        break;
      case 'i':
        value = modifiers.longs >= 2 ? args_.Take().Integer() : TakeInt();
        break;
      case 's':
        value = args_.Take().Text(modifiers.precision.value_or(SIZE_MAX));
        break;
      case 'T':
        // The braces matter: they guarantee that the six arguments are taken from left to right,
        // which the parentheses of a call would not.
        value = Date{static_cast<double>(YMD_HMStoSeconds(
            {TakeInt(), TakeInt(), TakeInt(), TakeInt(), TakeInt(), TakeInt()}, kDaysTo2001))};
        break;
      case 'U':
        if (const auto uuid = args_.Take().Memory(sizeof(UUID)))
          value = UUIDtoCStringEx(*uuid, false, nullptr);
        break;
      case 'a':
        // A null address yields no value, so Convert leaves the entry out. The precision is passed
        // on for '*', as 0 if none was given, and the text is cut to 63 characters.
        if (const FormatArg address = args_.Take(); address.Pointer()) {
          constexpr size_t kMaxLength = 63;
          value =
              StringF(modifiers.altForm == 2 ? "%##.*a" : "%.*a", modifiers.precision.value_or(0), address)
                  .substr(0, kMaxLength);
        }
        break;
      default:
        return kFormatErr;
    }
    return kNoErr;
  }

  OSStatus TakeData(const Modifiers& modifiers, std::optional<Value>& value) {
    // With '#' the argument is an object, stored as data holding its binary plist. Without an
    // object no value is made.
    if (modifiers.altForm > 0) {
      if (const auto object = args_.Take().Object()) value = EncodeBinaryPlist(*object);
      return kNoErr;
    }
    size_t claimed = 0;
    const auto bytes = args_.TakeBytes(&claimed);
    value = Value::Data(bytes.value_or(ByteView()));
    // Missing bytes are accepted as empty data if the claimed length is 0. With a length they are
    // an error, unless the value is to be skipped anyway.
    return bytes || claimed == 0 || modifiers.skip ? kNoErr : kParamErr;
  }

  std::string_view rest_;
  FormatArgs args_;
  std::vector<Open> open_;  // The first stands for the parent, or for none.
  // The key that waits for its value. It is kept outside the stack because Add uses it up before a
  // container is opened.
  std::optional<Value> key_;
  std::optional<Value> top_;
  Array loose_;  // What was made outside any container.
};

}  // namespace

OSStatus CFPropertyListBuildFormatted(Value* parent, std::optional<Value>* top, std::string_view format,
                                      FormatArgs args) {
  // Checked before anything is built, because Add treats a parent that is not a dictionary as an
  // array without looking again. A null parent is allowed, and the values are then loose.
  if (parent && !parent->As<Array>() && !parent->As<Dictionary>()) return kTypeErr;
  return Builder(parent, format, args).Run(top);
}

std::optional<Value> CFCreateV(OSStatus* err, std::string_view format, FormatArgs args) {
  std::optional<Value> value;
  SetStatus(err, CFPropertyListCreateFormattedVAList(value, format, args));
  return value;
}

}  // namespace airplay
