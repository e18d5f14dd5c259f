#include "airplay/support/text/scanf.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "airplay/support/base/sized_integer.h"
#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

// One conversion of the format.
struct Conversion {
  bool suppress = false;
  bool alternate = false;
  bool lend = false;
  size_t width = std::string_view::npos;
  std::string_view size;
  char code = '\0';
};

unsigned TakeBase(std::string_view& text, char code) {
  const auto takePrefix = [&](char letter, unsigned base) {
    std::string_view rest = text;
    if (!TakeRadixPrefix(rest, letter) || rest.empty() ||
        orvik::HexDigitValue(rest[0]).value_or(base) >= base)
      return false;
    text = rest;
    return true;
  };
  switch (code) {
    case 'o':
      return 8;
    case 'b':
      takePrefix('b', 2);
      return 2;
    case 'x':
    case 'X':
    case 'p':
      takePrefix('x', 16);
      return 16;
    case 'i':
      if (takePrefix('x', 16)) return 16;
      if (takePrefix('b', 2)) return 2;
      return text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '7' ? 8 : 10;
    default:
      return 10;
  }
}

// Each Scan method returns false to stop the scan.
class Scanner {
 public:
  Scanner(std::string_view text, std::string_view format, std::span<const ScanArg> args)
      : start_(text.data()), text_(text), format_(format), args_(args) {}

  int Run() {
    while (!format_.empty() && Step()) {
    }
    return stored_;
  }

 private:
  bool Step() {
    const char next = TakeCount(format_, 1)[0];
    if (IsSpace(next)) {
      SkipSpace(text_);
      return true;
    }
    if (next != '%' || TakeChar(format_, '%')) return TakeChar(text_, next);

    const Conversion conversion = ParseConversion();
    if (conversion.code == 'n') return conversion.suppress || StorePosition(conversion);
    if (!Scan(conversion)) return false;
    stored_ += !conversion.suppress;
    return true;
  }

  Conversion ParseConversion() {
    Conversion conversion;
    const std::string_view flags = TakeCount(format_, strnspn(format_, "*#&"));
    conversion.suppress = flags.find('*') != flags.npos;
    conversion.alternate = flags.find('#') != flags.npos;
    conversion.lend = flags.find('&') != flags.npos;
    if (const auto width = TakeNumber(format_)) {
      conversion.width = std::min<uint64_t>(*width, SIZE_MAX);
    } else if (TakeChar(format_, '.')) {
      if (const int* given = std::get_if<int>(&NextTarget()); given && *given >= 0) conversion.width = *given;
    }
    conversion.size = TakeCount(format_, strnspn(format_, "hljzt"));
    if (!format_.empty()) conversion.code = TakeCount(format_, 1)[0];
    return conversion;
  }

  bool Scan(const Conversion& conversion) {
    if (conversion.code != 'c' && conversion.code != '[') SkipSpace(text_);
    std::string_view field = text_.substr(0, conversion.width);
    const size_t available = field.size();
    bool matched = false;
    if (conversion.code == 'f') {
      matched = ScanReal(conversion, field);
    } else if (conversion.code == 's' || conversion.code == '[') {
      const auto run = conversion.code == 's' ? TakeWhile(field, std::not_fn(IsSpace)) : TakeSet(field);
      matched = (!run.empty() || conversion.alternate) && StoreText(conversion, run, true);
    } else if (conversion.code == 'c') {
      const size_t count = conversion.width != field.npos || conversion.lend ? conversion.width : 1;
      matched =
          (conversion.lend || available >= count) && StoreText(conversion, TakeCount(field, count), false);
    } else if (strnspnx({&conversion.code, 1}, "duoxXpbi")) {
      matched = ScanInteger(conversion, field);
    }
    text_.remove_prefix(available - field.size());
    return matched;
  }

  bool ScanInteger(const Conversion& conversion, std::string_view& field) {
    const bool negative = !TakeChar(field, '+') && TakeChar(field, '-');
    const unsigned base = TakeBase(field, conversion.code);
    const auto number = TakeNumber(field, base);
    return number && (conversion.suppress || StoreInteger(negative ? 0 - *number : *number));
  }

  bool ScanReal(const Conversion& conversion, std::string_view& field) {
    constexpr size_t kMaxLength = 63;
    const char* const begin = field.data();
    TakeChar(field, '-');
    TakeWhile(field, IsDigit);
    if (TakeChar(field, '.')) TakeWhile(field, IsDigit);
    if (TakeChar(field, 'e') || TakeChar(field, 'E')) {
      if (!TakeChar(field, '+')) TakeChar(field, '-');
      TakeWhile(field, IsDigit);
    }
    const std::string text(begin, field.data());
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (text.size() > kMaxLength || end == text.c_str()) return false;
    if (conversion.suppress) return true;
    if (conversion.size.empty()) return Store(static_cast<float>(number));
    return conversion.size == "l" && Store(number);
  }

  std::string_view TakeSet(std::string_view& field) {
    const bool negated = TakeChar(format_, '^');
    const std::string_view set = TakeCount(format_, format_.find(']', 1));
    TakeChar(format_, ']');
    return TakeWhile(field, [&](char c) { return (set.find(c) != set.npos) != negated; });
  }

  const ScanArg::Target& NextTarget() {
    static const ScanArg::Target kNone = -1;
    if (args_.empty()) return kNone;
    return std::exchange(args_, args_.subspan(1)).front().target;
  }

  template <typename T>
  bool Store(T value) {
    T* const* target = std::get_if<T*>(&NextTarget());
    if (target) **target = value;
    return target != nullptr;
  }

  bool StoreInteger(uint64_t number) {
    const auto* target = std::get_if<ScanArg::Integer>(&NextTarget());
    if (target) StoreSizedInteger(target->address, target->size, number);
    return target != nullptr;
  }

  bool StorePosition(const Conversion& conversion) {
    return conversion.alternate ? Store(text_.data()) : StoreInteger(text_.data() - start_);
  }

  bool StoreText(const Conversion& conversion, std::string_view text, bool terminate) {
    if (conversion.suppress) return true;
    if (conversion.lend) return Store(text);
    const ScanArg::Target& target = NextTarget();
    if (const auto* string = std::get_if<std::string*>(&target)) {
      **string = text;
      return true;
    }
    const auto* buffer = std::get_if<std::span<char>>(&target);
    if (!buffer || buffer->size() < text.size() + terminate) return false;
    text.copy(buffer->data(), text.size());
    if (terminate) (*buffer)[text.size()] = '\0';
    return true;
  }

  const char* const start_;
  std::string_view text_;
  std::string_view format_;
  std::span<const ScanArg> args_;
  int stored_ = 0;
};

}  // namespace

int VSNScanF(std::string_view text, std::string_view format, std::span<const ScanArg> args) {
  return Scanner(text, format, args).Run();
}

}  // namespace airplay
