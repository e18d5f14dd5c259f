#include "airplay/support/text/printf.h"

#include <algorithm>
#include <span>
#include <utility>

#include "airplay/support/base/audio_format.h"
#include "airplay/support/base/sized_integer.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf_conversions.h"
#include "airplay/support/text/utf8_length.h"
#include "airplay/support/text/uuid_text.h"

namespace airplay {
namespace {

constexpr int kMalformedFormat = -1;

// Walks one format and hands the pieces to the context.
class Engine {
 public:
  Engine(const PrintFContext& context, std::string_view format, FormatArgs args)
      : context_(context), rest_(format), args_(args) {}

  int Run() {
    while (!rest_.empty()) {
      if (const int status = Write(TakeUntil(rest_, "%")); status < 0) return status;
      if (!TakeChar(rest_, '%')) break;
      format_ = {};
      ParseFlags();
      ParseWidthAndPrecision();
      if (!ParseSize()) return kMalformedFormat;
      if (rest_.empty()) break;
      if (const int status = Convert(TakeCount(rest_, 1)[0]); status < 0) return status;
    }
    return total_;
  }

 private:
  int TakeInt() { return static_cast<int>(args_.Take().Integer()); }

  void ParseFlags() {
    for (const char flag : TakeCount(rest_, strnspn(rest_, "-+ 0#'?"))) {
      switch (flag) {
        case '-':
          format_.leftJustify = true;
          break;
        case '+':
          format_.sign = '+';
          break;
        case ' ':
          format_.sign = std::max(format_.sign, ' ');
          break;
        case '0':
          format_.zeroPad = true;
          break;
        case '#':
          ++format_.altForm;
          break;
        case '\'':
          ++format_.group;
          break;
        default:
          format_.suppress = TakeInt() == 0;
          break;
      }
    }
  }

  void ParseWidthAndPrecision() {
    const auto takeCount = [this]() -> int64_t {
      return TakeChar(rest_, '*') ? TakeInt() : static_cast<int>(TakeNumber(rest_).value_or(0));
    };
    const int64_t width = takeCount();
    format_.fieldWidth = std::abs(width);
    if (width < 0) format_.leftJustify = true;
    if (format_.leftJustify) format_.zeroPad = false;
    if (!TakeChar(rest_, '.')) return;
    if (const int64_t precision = takeCount(); precision >= 0) format_.precision = precision;
  }

  bool ParseSize() {
    constexpr int kWordBits = 8 * sizeof(long);
    constexpr std::pair<std::string_view, int> kSizes[] = {
        {"", 32},         {"hh", 8},        {"h", 16},  {"l", kWordBits},
        {"z", kWordBits}, {"t", kWordBits}, {"ll", 64}, {"j", 64}};
    const std::string_view size = TakeCount(rest_, strnspn(rest_, "hljzt"));
    const auto* entry = std::ranges::find(kSizes, size, &std::pair<std::string_view, int>::first);
    if (entry == std::end(kSizes)) return false;
    format_.bits = entry->second;
    return true;
  }

  int Convert(char code) {
    switch (code) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b':
        return Place(FormatInteger(format_, code, args_.Take().Integer()));
      case 'p':
        return Place(FormatPointer(args_.Take().Pointer()));
      case 'f':
        return Place(FormatDouble(format_, args_.Take().Double()));
      case 'c':
        return Place(format_.group > 0 ? FormatCharacters(format_, TakeInt(), 1)
                                       : std::string(1, static_cast<char>(TakeInt())));
      case 'C':
        return Place(FormatCharacters(format_, TakeInt(), 4));
      case 's':
        return ConvertText();
      case 'S':
        return Place(FormatUTF16(format_, args_.Take()));
      case 'a':
        return Place(FormatAddress(format_, args_.Take()));
      case 'm':
        return Place(FormatStatus(format_, TakeInt()));
      case 'N':
        return Place(FormatNow(format_));
      case 'H':
        return Emit(FormatHex(format_, args_));
      case '%':
        return Place("%");
      case 'U':
        return ConvertUUID();
      case '@':
        return ConvertObject();
      case 'V':
        return ConvertNested();
      case 'n':
        return StoreCount();
      case '{':
        return ConvertExtension(TakeField(rest_, '}'));
      default:
        return Write(StringF("<<UNKNOWN FORMAT CONVERSION CODE %%%c>>", code));
    }
  }

  // A suppressed text is not looked at: the flag may be what says that it is not valid.
  int ConvertText() {
    const FormatArg text = args_.Take();
    return format_.suppress ? 0 : Place(FormatText(format_, text));
  }

  int ConvertUUID() {
    const auto bytes = args_.Take().Memory(sizeof(UUID));
    return bytes ? Place(UUIDtoCStringEx(*bytes, format_.altForm == 0, nullptr)) : Place(kNullText);
  }

  int ConvertObject() {
    const Value value = args_.Take().Object().value_or(Value());
    PrintFFormat plain = format_;
    plain.altForm = 0;
    plain.fieldWidth = 0;
    switch (value.Type()) {
      case CFTypeID::kString:
        return Place(FormatText(plain, *value.As<std::string>()));
      case CFTypeID::kNull:
      case CFTypeID::kBoolean:
      case CFTypeID::kNumber:
        return Place(FormatTree(plain, value, false));
      default:
        return Emit(FormatTree(format_, value, context_.maskSecrets));
    }
  }

  int ConvertNested() {
    const auto format = args_.Take().Text();
    const FormatArg list = args_.Take();
    if (!format || !list.As<FormatArgs>()) return Place(kNullText);
    if (format_.suppress) return 0;
    const int length = PrintFCoreVAList(context_, *format, *list.As<FormatArgs>());
    if (length > 0) total_ += length;
    return length;
  }

  int StoreCount() {
    const FormatArg argument = args_.Take();
    const auto* target = argument.As<FormatArg::CountTarget>();
    if (target && target->address) StoreSizedInteger(target->address, target->size, total_);
    return 0;
  }

  int ConvertExtension(std::string_view name) {
    if (EqualsIgnoringCase(name, "ptr")) return Convert('p');
    if (EqualsIgnoringCase(name, "text"))
      return Emit(FormatLines(AsText(args_.TakeBytes().value_or(ByteView())), format_.fieldWidth));
    if (!EqualsIgnoringCase(name, "asbd")) return Write(StringF("<<UNKNOWN PRINTF EXTENSION '%s'>>", name));

    const auto* asbd = static_cast<const AudioStreamBasicDescription*>(args_.Take().Pointer());
    if (!asbd) return Emit(kNullText);
    const std::string block = StringF(
        "{\n    \"Sample Rate\" : %d\n    \"Format\" : 0x%X '%C'\n    \"Flags\" : 0x%X\n"
        "    \"BytesPerPacket\" : %d\n    \"FramesPerPacket\" : %d\n    \"BytesPerFrame\" : %d\n"
        "    \"NumChannels\" : %d\n    \"BitsPerChannel\" : %d\n}",
        asbd->mSampleRate, asbd->mFormatID, asbd->mFormatID, asbd->mFormatFlags, asbd->mBytesPerPacket,
        asbd->mFramesPerPacket, asbd->mBytesPerFrame, asbd->mChannelsPerFrame, asbd->mBitsPerChannel);
    return Emit(FormatLines(block, format_.fieldWidth));
  }

  // Pads to the field width.
  int Place(std::string_view text) {
    if (text.size() >= format_.fieldWidth) return Emit(text);
    std::string padded(format_.fieldWidth - text.size(), ' ');
    return Emit(padded.insert(format_.leftJustify ? 0 : padded.size(), text));
  }

  int Emit(std::string_view text) { return format_.suppress ? 0 : Write(text); }

  int Write(std::string_view text) {
    total_ += static_cast<int>(text.size());
    return text.empty() ? 0 : context_.callback(text);
  }

  const PrintFContext& context_;
  std::string_view rest_;
  FormatArgs args_;
  PrintFFormat format_;
  int total_ = 0;
};

int PrintCut(std::span<char> buffer, bool terminate, std::string_view format, FormatArgs args) {
  std::string text;
  const int length = VASPrintF(text, format, args);
  if (text.size() + terminate > buffer.size()) {
    TruncateUTF8(text, buffer, terminate);
  } else {
    std::copy_n(text.c_str(), text.size() + terminate, buffer.begin());
  }
  return length;
}

}  // namespace

int PrintFCoreVAList(const PrintFContext& context, std::string_view format, FormatArgs args) {
  return Engine(context, format, args).Run();
}

int VSNPrintF(std::span<char> buffer, std::string_view format, FormatArgs args) {
  return PrintCut(buffer, true, format, args);
}
int VMemPrintF(std::span<char> buffer, std::string_view format, FormatArgs args) {
  return PrintCut(buffer, false, format, args);
}

OSStatus VSNPrintF_Add(std::span<char>& room, std::string_view format, FormatArgs args) {
  if (room.empty()) return kNoSpaceErr;
  const int length = VSNPrintF(room, format, args);
  if (length < 0) return length;
  room = room.subspan(std::min<size_t>(length, room.size()));
  return room.empty() ? kOverrunErr : kNoErr;
}

int VASPrintF(std::string& text, std::string_view format, FormatArgs args) {
  std::string result;
  const auto append = [&](std::string_view piece) {
    result += piece;
    return 0;
  };
  const int length = PrintFCoreVAList({append}, format, args);
  if (length >= 0) text = std::move(result);
  return length;
}

int VCPrintF(const PrintFUserCallBack& callback, std::string_view format, FormatArgs args) {
  const int length = PrintFCoreVAList({callback}, format, args);
  if (length < 0) return length;
  const int status = callback({});
  return status < 0 ? status : length;
}

int VFPrintF(FILE* file, std::string_view format, FormatArgs args) {
  const auto write = [file](std::string_view piece) {
    return fwrite(piece.data(), piece.size(), 1, file) == 1 ? kNoErr : kWriteErr;
  };
  return PrintFCoreVAList({write}, format, args);
}

}  // namespace airplay
