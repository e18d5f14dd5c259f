// Loading firmware into a speaker's DSP, and into its wireless module.

#include <cstdio>

#include "tools/dsp/special_commands.h"
#include "utility/file.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kDspFirmwareSize = 0x1A;  // read: whether the next line is wanted
constexpr uint32_t kDspFirmwareLine = 0x1B;
constexpr uint32_t kModuleSelect = 0x20;  // read: progress
constexpr uint32_t kModuleChunk = 0x21;
constexpr uint32_t kModuleVerify = 0x22;
constexpr uint32_t kModuleApply = 0x23;  // read: the verification's result

constexpr size_t kMaxLineLength = 1023;
constexpr size_t kChunkSize = 128;

// Each with its line end.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    lines.push_back(text.substr(0, std::min(text.find('\n'), text.size() - 1) + 1));
    text.remove_prefix(lines.back().size());
  }
  return lines;
}

// A Poll condition that shows `mark` for each answer.
auto Showing(const char* mark, bool (*finished)(int32_t value)) {
  return [=](int32_t value) {
    PrintProgress(mark);
    return finished(value);
  };
}

bool NotBusy(int32_t value) { return value != DspAnswer::kBusy; }

bool SendModuleChunk(DspLink& dsp, ByteView chunk) {
  const DspWords words =
      WithBytes({SpiDevice::WriteCommand(kModuleChunk), static_cast<uint32_t>(chunk.size())}, chunk);
  while (true) {
    const auto answer = dsp.exchange_spi(words);
    if (!answer) return false;
    // The module's verdict on the last byte is not counted.
    if (SumIsZero(answer->data().first(chunk.size() - 1))) break;
    PrintProgress("R");
  }
  const auto stored = [](int32_t value) {
    if (value != DspAnswer::kDone) PrintProgress(value == DspAnswer::kBusy ? "." : "E");
    return value == DspAnswer::kDone;
  };
  return Poll(dsp, SpiDevice::ReadCommand(kModuleSelect), 50ms, stored).has_value();
}

bool SendModuleImage(DspLink& dsp, uint32_t index, ByteView image) {
  const auto selected = dsp.Write(kModuleSelect, index & 0xFF);
  if (!selected) return false;
  std::printf("Ret: %x %d\n", selected->value(), selected->value());
  Wait(1s);
  const auto ready = [](int32_t value) {
    std::printf("Ret: %d\n", value);
    return value == DspAnswer::kDone;
  };
  if (!Poll(dsp, SpiDevice::ReadCommand(kModuleSelect), 50ms, ready)) return false;

  for (size_t offset = 0; offset < image.size(); offset += kChunkSize) {
    const ByteView chunk = image.subspan(offset, std::min(kChunkSize, image.size() - offset));
    std::printf("Writing %zu@%zu of %zu", chunk.size(), offset, image.size());
    if (!SendModuleChunk(dsp, chunk)) return false;
    std::putchar('\n');
  }
  return true;
}

}  // namespace

int cmd_firmware(DspLink& dsp, Arguments arguments) {
  if (arguments.size() < 2)
    return Refuse("Please provide the location of the firmware file to send, and the size (in hex).");
  const auto size = NumberArgument(arguments[1], 16);
  if (!size) return EINVAL;
  const auto text = ReadFile(arguments[0]);
  if (!text) return FileFailure(arguments[0]);
  const auto lines = LinesOf(*text);
  if (std::ranges::any_of(lines, [](std::string_view line) { return line.size() > kMaxLineLength; })) {
    return Refuse("A line of the firmware file is too long");
  }

  const auto announced = dsp.Write(kDspFirmwareSize, *size << 8);
  if (!announced) return dsp.error();
  std::printf("Returned %d\n", announced->value());

  for (size_t i = 0; i < lines.size(); ++i) {
    std::printf("line %zu", i + 1);
    const auto wanted = Showing(".", [](int32_t value) { return value != 0; });
    if (!Poll(dsp, SpiDevice::ReadCommand(kDspFirmwareSize), 50ms, wanted)) return dsp.error();
    std::putchar('\n');
    const auto answer =
        dsp.exchange_spi(WithBytes({SpiDevice::WriteCommand(kDspFirmwareLine)}, AsBytes(lines[i])));
    if (!answer) return dsp.error();
    if (!SumIsZero(answer->data())) return Refuse("Error during firmware transfer");
  }
  return 0;
}

int cmd_module_firmware(DspLink& dsp, Arguments arguments) {
  if (arguments.size() < 2)
    return Refuse("Please provide the location of the firmware file to send, and the slave index");
  // The index comes first, whatever the help says: production scripts call it so.
  const auto index = NumberArgument(arguments[0]);
  if (!index) return EINVAL;
  const auto image = ReadFile(arguments[1]);
  if (!image) return FileFailure(arguments[1]);

  if (!SendModuleImage(dsp, *index, AsBytes(*image)) ||
      !Poll(dsp, SpiDevice::WriteCommand(kModuleVerify), 10ms, Showing("Verify", NotBusy))) {
    return dsp.error();
  }
  Wait(5s);
  const auto verdict = Poll(dsp, SpiDevice::ReadCommand(kModuleApply), 50ms, Showing(".", NotBusy));
  if (!verdict) return dsp.error();
  std::putchar('\n');
  if (*verdict != DspAnswer::kDone) {
    std::fputs("Firmware loaded FAILED\n", stderr);
    return EIO;
  }

  std::puts("Firmware loaded successfully. Applying firmware now...");
  const auto applied = [](int32_t value) { return value == DspAnswer::kAccepted; };
  return Poll(dsp, SpiDevice::WriteCommand(kModuleApply), 0ms, applied) ? 0 : dsp.error();
}

}  // namespace orvik
