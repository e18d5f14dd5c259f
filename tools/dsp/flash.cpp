// The wireless module's two flash areas.

#include <fcntl.h>

#include <cstdio>

#include "tools/dsp/special_commands.h"
#include "utility/file.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFlashBlock = 0x30;
constexpr uint32_t kFlashSelect = 0x31;  // read: the address to read next; write: the area to write

constexpr uint32_t kAreaSize = 0x10000;
constexpr uint32_t kBlockSize = 128;
constexpr uint8_t kErased = 0xFF;
constexpr int kReadAttempts = 10;
constexpr int kReadRounds = 100;
constexpr int kWriteAttempts = 100;

using Block = std::array<uint8_t, kBlockSize>;

struct FlashArea {
  std::string_view name;
  uint32_t base;
  uint32_t code;
};
constexpr FlashArea kAreas[] = {{"MFG", 0xC0000, 12}, {"DFS", 0xF0000, 15}};

struct Complaints {
  const char* no_area;
  const char* unknown_area;
  const char* no_file;
};

// Null after a complaint.
const FlashArea* ChooseArea(Arguments arguments, const Complaints& complaints) {
  const auto* area = arguments.empty() ? nullptr : std::ranges::find(kAreas, arguments[0], &FlashArea::name);
  if (area && area != std::end(kAreas) && arguments.size() >= 2) return area;
  Refuse(!area                      ? complaints.no_area
         : area == std::end(kAreas) ? complaints.unknown_area
                                    : complaints.no_file);
  return nullptr;
}

bool SelectAddress(DspLink& dsp, uint32_t address) {
  while (const auto answer = dsp.Read(kFlashSelect, address)) {
    Wait(5ms);
    if (answer->value() == DspAnswer::kAccepted) return true;
  }
  return false;
}

bool IsMissing(int32_t word) { return word == DspAnswer::kBusy || word == DspAnswer::kNoData; }

// Both return an exit status.
int ReadBlock(DspLink& dsp, uint32_t address, Block& block) {
  const DspWords request = WithBytes({SpiDevice::ReadCommand(kFlashBlock), address}, Block{});
  for (int round = 0; round < kReadRounds; ++round) {
    if (!SelectAddress(dsp, address)) return dsp.error();
    std::printf("read from: %x", address);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      Wait(5ms);
      PrintProgress(".");
      const auto answer = dsp.exchange_spi(request);
      if (!answer) return dsp.error();
      if (std::ranges::any_of(answer->data(), IsMissing)) continue;
      std::ranges::copy(answer->data(), block.begin());
      std::putchar('\n');
      return 0;
    }
    std::putchar('\n');
  }
  return ENODATA;
}

int WriteBlock(DspLink& dsp, uint32_t address, const Block& block) {
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    Wait(10ms);
    // Erased flash already holds such a block.
    if (std::ranges::count(block, kErased) == kBlockSize) return 0;
    PrintProgress(".");
    const auto answer = dsp.exchange_spi(WithBytes({SpiDevice::WriteCommand(kFlashBlock), address}, block));
    if (!answer) return dsp.error();
    if (SumIsZero(answer->data())) return 0;
  }
  return EIO;
}

}  // namespace

int cmd_read_flash(DspLink& dsp, Arguments arguments) {
  const FlashArea* area = ChooseArea(arguments, {"Please provide which flash to read (MFG or DFS)",
                                                 "READ-FLASH can operate either on DFS or MFG flash.",
                                                 "Please provide a filename for writing"});
  if (!area) return EINVAL;
  const char* path = arguments[1];
  UniqueFd file(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return FileFailure(path);

  for (uint32_t offset = 0; offset < kAreaSize; offset += kBlockSize) {
    Block block;
    if (const int status = ReadBlock(dsp, area->base + offset, block)) return status;
    if (!WriteAll(file.get(), block)) return FileFailure(path);
  }
  return close(file.release()) == 0 ? 0 : FileFailure(path);
}

int cmd_write_flash(DspLink& dsp, Arguments arguments) {
  const FlashArea* area = ChooseArea(arguments, {"Please provide which flash to write (MFG or DFS)",
                                                 "WRITE-FLASH can operate either on DFS or MFG flash.",
                                                 "Please provide a filename for loading to the TX"});
  if (!area) return EINVAL;
  // One byte beyond the area is enough to know the image does not fit, and the file may be a device
  // without end.
  const auto image = ReadFile(arguments[1], kAreaSize + 1);
  if (!image) return FileFailure(arguments[1]);
  if (image->size() > kAreaSize) {
    std::fprintf(stderr, "%s: File too large: the flash area holds %u bytes\n", arguments[1], kAreaSize);
    return EFBIG;
  }
  if (!dsp.Write(kFlashSelect, area->code)) return dsp.error();

  for (uint32_t offset = 0; offset < image->size(); offset += kBlockSize) {
    Block block;
    block.fill(kErased);
    std::ranges::copy(AsBytes(std::string_view(*image).substr(offset, kBlockSize)), block.begin());
    std::printf("Writing to %x", area->base + offset);
    const int status = WriteBlock(dsp, area->base + offset, block);
    std::putchar('\n');
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace orvik
