// A wireless speaker's record: reading it, and writing its manufacturing data.

#include <cstdio>
#include <string_view>

#include "tools/dsp/special_commands.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPairedCount = 0x10;
constexpr uint32_t kMfgConfirm = 0xDF;
constexpr int32_t kVantrell = 0x5B;
constexpr int kMfgRounds = 20;
constexpr int kMfgTries = 11;

struct Model {
  int32_t id;
  const char* name;
};
constexpr Model kModels[] = {{1, "KESTA K-1"},   {2, "KESTA KL-1"}, {6, "OVI 4RA"},    {7, "VILO V-1"},
                             {8, "VILO VA-1"},   {11, "OVM 1"},     {12, "PALU PL-1"}, {13, "DRIMA D-1"},
                             {14, "DRIMA DA-1"}, {15, "KESTA K-2"}, {16, "KESTA KL-2"}};

struct MfgRecord {
  std::string_view name;
  uint32_t code;
};
constexpr MfgRecord kMfgRecords[] = {{"SERIAL", 0xD0}, {"TYPE", 0xA5}, {"MODEL", 0xD5}, {"MODEL_REV", 0xD6},
                                     {"YEAR", 0xA3},   {"DATE", 0xA2}, {"TIME", 0xA4},  {"COMMIT", 0xA0}};

void PrintDecimal(const DspAnswer& answer) { std::printf("%d", answer.value()); }
void PrintHex(const DspAnswer& answer) { std::printf("0x%x", answer.value()); }
void PrintDate(const DspAnswer& answer) { std::printf("%x", answer.value()); }

void PrintNamed(const char* name, const DspAnswer& answer) {
  name ? void(std::printf("%s (0x%x)", name, answer.value())) : PrintHex(answer);
}

void PrintManufacturer(const DspAnswer& answer) {
  PrintNamed(answer.value() == kVantrell ? "Vantrell" : nullptr, answer);
}

void PrintModel(const DspAnswer& answer) {
  const auto* model = std::ranges::find(kModels, answer.value(), &Model::id);
  PrintNamed(model == std::end(kModels) ? nullptr : model->name, answer);
}

void PrintMacAddress(const DspAnswer& answer) {
  std::array<uint8_t, 6> mac;
  StoreBig<uint32_t, 2>(&mac[0], answer.data()[0]);
  StoreBig<uint32_t>(&mac[2], answer.data()[1]);
  std::fputs(ToHex(mac, HexCase::kLower, ":").c_str(), stdout);
}

void PrintVersion(const DspAnswer& answer) {
  const int32_t version = answer.value();
  std::printf("%d.%d.%d", version >> 16 & 0xFF, version >> 8 & 0xFF, version & 0xFF);
}

struct RecordField {
  uint32_t code;
  const char* label;
  void (*print)(const DspAnswer& answer);
  size_t words = 3;
};
constexpr RecordField kRecordFields[] = {
    {0x11, "Status ", PrintHex},           {0x12, "Slot   ", PrintDecimal}, {0x13, "Quality", PrintDecimal},
    {0x70, "Manuf. ", PrintManufacturer},  {0x80, "Model  ", PrintModel},   {0x14, "Type   ", PrintHex},
    {0x17, "Macaddr", PrintMacAddress, 4}, {0x18, "Date   ", PrintDate},    {0x1B, "SW ver ", PrintVersion},
    {0x21, "Mod ver", PrintVersion},       {0x19, "Serial ", PrintDecimal},
};

// Whether the DSP accepted within the tries, which come ever more slowly. Nothing when an exchange failed.
std::optional<bool> TryUntilAccepted(DspLink& dsp, uint32_t command, uint32_t data) {
  for (int attempt = 0; attempt < kMfgTries; ++attempt) {
    Wait(attempt * 10ms);
    const auto answer = dsp.exchange_spi({command, data, 0});
    if (!answer) return std::nullopt;
    if (answer->value() == DspAnswer::kAccepted) return true;
  }
  return false;
}

}  // namespace

int cmd_info(DspLink& dsp, Arguments arguments) {
  if (arguments.size() != 1) {
    std::puts("Invalid arguments. Usage: dsptol info SLAVE_ID.");
    return EINVAL;
  }
  const auto index = NumberArgument(arguments[0]);
  if (!index) return EINVAL;

  const auto paired = dsp.Read(kPairedCount, *index & 0xFF);
  if (!paired) return dsp.error();
  if (const uint32_t count = paired->value(); count <= *index) {
    std::printf("WARNING: Only %d %s paired. Requested index %d out of bounds.\n", count,
                count < 2 ? "speaker is" : "speakers are", *index);
  }
  std::printf("Info for speaker: %d\n", *index);

  for (const RecordField& field : kRecordFields) {
    DspWords request = {SpiDevice::ReadCommand(field.code), *index & 0xFF};
    request.resize(field.words);
    const auto answer = dsp.exchange_spi(request);
    if (!answer) return dsp.error();
    std::printf("\t%s: ", field.label);
    field.print(*answer);
    std::putchar('\n');
  }
  return 0;
}

int cmd_mfg(DspLink& dsp, Arguments arguments) {
  if (arguments.size() < 2) return Refuse("Please specify MFG command, and data.");
  const auto* record = std::ranges::find(kMfgRecords, arguments[0], &MfgRecord::name);
  if (record == std::end(kMfgRecords)) return Refuse(arguments[0]);
  const auto data = NumberArgument(arguments[1]);
  if (!data) return EINVAL;

  for (int round = 0; round < kMfgRounds; ++round) {
    // Only the confirmation decides, whatever the write was answered.
    if (!TryUntilAccepted(dsp, SpiDevice::WriteCommand(record->code), *data).has_value()) return dsp.error();
    const auto confirmed = TryUntilAccepted(dsp, SpiDevice::ReadCommand(kMfgConfirm), *data);
    if (!confirmed) return dsp.error();
    if (*confirmed) return 0;
  }
  return ENODATA;
}

}  // namespace orvik
