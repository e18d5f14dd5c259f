// Json from text: a reader of standard JSON (RFC 8259, in UTF-8).
//
// Answers from the network come near a few MiB, mostly in one string. Each string is measured before it is
// decoded and then decoded once into a buffer of that size, so that reading costs little more than the text.
// A general-purpose parser that grows its token buffers by doubling, keeping the raw token for its messages
// besides, holds several times the longest string at once.

#include <fmt/core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorev/common/json.h"

namespace quarn {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Builds a value from the reader's events without recursion.
class Builder {
 public:
  // False, with the error set, past Json::kMaxDepth.
  bool open(bool is_object) {
    if (open_.size() == Json::kMaxDepth) {
      error_ = "nested too deeply";
      return false;
    }
    open_.push_back({.is_object = is_object});
    return true;
  }

  void close() {
    Container closed = std::move(open_.back());
    open_.pop_back();
    add(closed.is_object ? Json(std::move(closed.members)) : Json(std::move(closed.items)));
  }

  void key(std::string key) { open_.back().key = std::move(key); }

  void add(Json value) {
    if (open_.empty()) {
      result_ = std::move(value);
    } else if (Container& parent = open_.back(); parent.is_object) {
      parent.members.insert_or_assign(std::move(parent.key), std::move(value));
    } else {
      parent.items.push_back(std::move(value));
    }
  }

  void fail(std::string error) { error_ = std::move(error); }

  const Json& result() const { return result_; }
  const std::string& error() const { return error_; }

 private:
  struct Container {
    bool is_object;
    Json::Array items;
    Json::Object members;
    std::string key;
  };

  std::vector<Container> open_;
  Json result_;
  std::string error_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

void appendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The length of the UTF-8 sequence at the start of `text`, or 0 if it is not one (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto continues = [&](size_t from, size_t to, unsigned low = 0x80, unsigned high = 0xBF) {
    if (byte(from) < low || byte(from) > high) return false;
    for (size_t i = from + 1; i < to; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    }
    return true;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1, 2) ? 2 : 0;
  if (lead == 0xE0) return continues(1, 3, 0xA0) ? 3 : 0;
  if (lead == 0xED) return continues(1, 3, 0x80, 0x9F) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return continues(1, 3) ? 3 : 0;
  if (lead == 0xF0) return continues(1, 4, 0x90) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continues(1, 4) ? 4 : 0;
  if (lead == 0xF4) return continues(1, 4, 0x80, 0x8F) ? 4 : 0;
  return 0;
}

class Reader {
 public:
  Reader(std::string_view text, Builder& builder) : text_(text), builder_(builder) {}

  bool read() {
    if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    while (true) {
      const Step step = readValue();
      if (step == Step::kFailed) return false;
      if (step == Step::kOpened) continue;
      // After a whole value: close what it ends, then go on to the next value, if there is one.
      while (true) {
        skipSpace();
        if (closers_.empty()) return atEnd() || fail();
        if (at_ == text_.size()) return fail();
        const char c = text_[at_++];
        if (c == closers_.back()) {
          closers_.pop_back();
          builder_.close();
          continue;
        }
        if (c != ',' || (closers_.back() == '}' && !readKey())) return fail();
        break;
      }
    }
  }

 private:
  enum class Step { kFailed, kComplete, kOpened };

  // A NUL ends the text too, as the JSON library reads it: a peer may send its text as a C string.
  bool atEnd() const { return at_ == text_.size() || text_[at_] == '\0'; }

  bool fail() {
    if (builder_.error().empty()) builder_.fail(fmt::format("syntax error at byte {}", at_));
    return false;
  }

  Step failed() {
    fail();
    return Step::kFailed;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool skip(char expected) {
    skipSpace();
    if (at_ == text_.size() || text_[at_] != expected) return false;
    ++at_;
    return true;
  }

  Step readValue() {
    skipSpace();
    if (at_ == text_.size()) return failed();
    switch (text_[at_]) {
      case '{':
      case '[':
        return openContainer();
      case '"': {
        std::string text;
        if (!readString(text)) return failed();
        builder_.add(std::move(text));
        return Step::kComplete;
      }
      case 't':
        return readLiteral("true", true);
      case 'f':
        return readLiteral("false", false);
      case 'n':
        return readLiteral("null", nullptr);
      default:
        return readNumber();
    }
  }

  // Reads the member name and colon too, unless the container is empty and so already closed.
  Step openContainer() {
    const bool is_object = text_[at_++] == '{';
    if (!builder_.open(is_object)) return Step::kFailed;
    closers_.push_back(is_object ? '}' : ']');
    if (skip(closers_.back())) {
      closers_.pop_back();
      builder_.close();
      return Step::kComplete;
    }
    if (is_object && !readKey()) return failed();
    return Step::kOpened;
  }

  bool readKey() {
    skipSpace();
    std::string key;
    if (!readString(key) || !skip(':')) return false;
    builder_.key(std::move(key));
    return true;
  }

  Step readLiteral(std::string_view word, Json value) {
    if (!text_.substr(at_).starts_with(word)) return failed();
    at_ += word.size();
    builder_.add(std::move(value));
    return Step::kComplete;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  Step readNumber() {
    const size_t start = at_;
    const auto digits = [this] {
      const size_t first = at_;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
      return at_ > first;
    };
    const auto next_is = [this](std::string_view any) {
      return at_ < text_.size() && any.find(text_[at_]) != std::string_view::npos;
    };
    if (next_is("-")) ++at_;
    if (next_is("0")) {
      ++at_;
    } else if (!next_is("123456789") || !digits()) {
      return failed();
    }
    if (next_is(".") && (++at_, !digits())) return failed();
    if (next_is("eE")) {
      ++at_;
      if (next_is("+-")) ++at_;
      if (!digits()) return failed();
    }
    // The text is checked, so strtod takes all of it; it needs its end marked.
    const std::string number(text_.substr(start, at_ - start));
    const double value = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(value)) {
      builder_.fail(fmt::format("number overflow at byte {}", start));
      return Step::kFailed;
    }
    builder_.add(value);
    return Step::kComplete;
  }

  // From the opening quote to past the closing one. Decoding never lengthens a string.
  bool readString(std::string& out) {
    if (at_ == text_.size() || text_[at_] != '"') return false;
    size_t end = ++at_;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    if (end >= text_.size()) return false;
    out.reserve(end - at_);

    while (at_ < end) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!readEscape(out)) return false;
        continue;
      }
      const size_t length = utf8SequenceLength(text_.substr(at_, end - at_));
      if (length == 0) return false;
      out.append(text_.substr(at_, length));
      at_ += length;
    }
    ++at_;
    return true;
  }

  bool readEscape(std::string& out) {
    ++at_;
    const char c = text_[at_++];
    constexpr std::string_view kEscaped = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    if (const size_t index = kEscaped.find(c); index != std::string_view::npos) {
      out += kMeant[index];
      return true;
    }
    if (c != 'u') return false;
    auto code_point = readHex4();
    if (!code_point || (*code_point >= 0xDC00 && *code_point <= 0xDFFF)) return false;
    if (*code_point >= 0xD800 && *code_point <= 0xDBFF) {
      if (!text_.substr(at_).starts_with("\\u")) return false;
      at_ += 2;
      const auto low = readHex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code_point = 0x10000 + ((*code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    appendUtf8(out, *code_point);
    return true;
  }

  std::optional<uint32_t> readHex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const auto digit = hexValue(text_[at_++]);
      if (!digit) return std::nullopt;
      value = value << 4 | *digit;
    }
    return value;
  }

  const std::string_view text_;
  Builder& builder_;
  size_t at_ = 0;
  std::vector<char> closers_;  // of the open containers, innermost last
};

}  // namespace

std::optional<Json> Json::parse(std::string_view text, std::string* error) {
  Builder builder;
  if (Reader(text, builder).read()) return builder.result();
  if (error) *error = builder.error();
  return std::nullopt;
}

}  // namespace quarn
