/*
 * Reads the service's metadata packet and turns sample positions into byte offsets with the coarse
 * seek table found in it. read_metadata_page checks the marker byte and walks through
 * length-prefixed blocks, and ReadBlock copies the known ones into a MetadataPage.
 * get_seek_byte_offset later needs just that page: it adds up table steps to the wanted percentage
 * and scales the sum by the audio size. No state is kept between calls.
 */
#include "spotify/playback/audio/decoders/metadata_page.h"

#include <algorithm>
#include <bit>

#include "spotify/playback/audio/app_log.h"
#include "utility/bytes.h"

namespace orvik::spotify {
namespace {

constexpr uint8_t kPacketMarker = 0x81;

enum BlockType : uint8_t { kSeekTableBlock = 0, kGainBlock = 1, kSilenceBlock = 2 };
// Two 32-bit totals take 8 bytes and leave 101 for the table, which covers the entries 0 to 100
// that get_seek_byte_offset can reach.
constexpr size_t kSeekTablePayload = 109;
constexpr size_t kGainPayload = 16;
constexpr size_t kSilencePayload = 4;

// What a seek-table entry stands for, in 1/65536 of the file's audio bytes.
constexpr uint16_t quant_table[256] = {
    0,    112,  197,  327,  374,  394,  407,  417,  425, 433, 439, 444, 449, 454, 458, 462, 466, 470, 473,
    477,  480,  483,  486,  489,  491,  494,  497,  499, 502, 504, 506, 509, 511, 513, 515, 517, 519, 521,
    523,  525,  527,  529,  531,  533,  535,  537,  538, 540, 542, 544, 545, 547, 549, 550, 552, 554, 555,
    557,  558,  560,  562,  563,  565,  566,  568,  569, 571, 572, 574, 575, 577, 578, 580, 581, 583, 584,
    585,  587,  588,  590,  591,  593,  594,  595,  597, 598, 599, 601, 602, 604, 605, 606, 608, 609, 610,
    612,  613,  615,  616,  617,  619,  620,  621,  623, 624, 625, 627, 628, 629, 631, 632, 634, 635, 636,
    638,  639,  640,  642,  643,  644,  646,  647,  649, 650, 651, 653, 654, 655, 657, 658, 660, 661, 662,
    664,  665,  667,  668,  669,  671,  672,  674,  675, 677, 678, 679, 681, 682, 684, 685, 687, 688, 690,
    691,  693,  694,  696,  697,  699,  700,  702,  704, 705, 707, 708, 710, 712, 713, 715, 716, 718, 720,
    721,  723,  725,  727,  728,  730,  732,  734,  735, 737, 739, 741, 743, 745, 747, 748, 750, 752, 754,
    756,  758,  760,  763,  765,  767,  769,  771,  773, 776, 778, 780, 782, 785, 787, 790, 792, 795, 797,
    800,  803,  805,  808,  811,  814,  817,  820,  823, 826, 829, 833, 836, 840, 843, 847, 851, 855, 859,
    863,  868,  872,  877,  882,  887,  893,  898,  904, 911, 918, 925, 933, 941, 951, 961, 972, 985, 1000,
    1017, 1039, 1067, 1108, 1183, 1520, 2658, 4666, 8191};

float LoadFloat(const uint8_t* bytes) { return std::bit_cast<float>(LoadLittle<uint32_t>(bytes)); }

// A block of unknown type, or one too short for its type, leaves the page's fields as they were.
// Bytes beyond the expected payload are ignored, so a block may grow at its end.
void ReadBlock(uint8_t type, std::span<const uint8_t> payload, MetadataPage& page) {
  if (type == kSeekTableBlock && payload.size() >= kSeekTablePayload) {
    page.total_samples = LoadLittle<uint32_t>(&payload[0]);
    page.total_bytes = LoadLittle<uint32_t>(&payload[4]);
    std::copy_n(&payload[8], page.seek_table.size(), page.seek_table.begin());
  } else if (type == kGainBlock && payload.size() >= kGainPayload) {
    page.track_gain = LoadFloat(&payload[0]);
    page.track_peak = LoadFloat(&payload[4]);
    page.album_gain = LoadFloat(&payload[8]);
    page.album_peak = LoadFloat(&payload[12]);
    APP_LOG(kLogTrace, "track_gain: %lf, track_peak: %lf, album_gain: %lf, album_peak: %lf", page.track_gain,
            page.track_peak, page.album_gain, page.album_peak);
  } else if (type == kSilenceBlock && payload.size() >= kSilencePayload) {
    page.silent_samples = static_cast<int32_t>(LoadLittle<uint32_t>(&payload[0]));
    APP_LOG(kLogTrace, "silent_samples: %d", page.silent_samples);
  }
}

}  // namespace

bool is_metadata_page(std::span<const uint8_t> packet) {
  return !packet.empty() && packet[0] == kPacketMarker;
}

std::optional<MetadataPage> read_metadata_page(std::span<const uint8_t> packet) {
  if (!is_metadata_page(packet)) return std::nullopt;
  MetadataPage page;
  ByteReader reader(packet.subspan(1));
  while (true) {
    // The 16-bit little-endian length counts the type byte too: a gain block with its 16 payload
    // bytes has length 17.
    const std::span<const uint8_t> block = reader.Take(reader.Little<uint16_t>());
    // An empty block ends the walk. It also guarantees that the type byte read next exists.
    if (block.empty()) return page;
    ReadBlock(block[0], block.subspan(1), page);
  }
}

std::optional<uint32_t> get_seek_byte_offset(const MetadataPage& page, uint64_t sample_position,
                                             uint32_t mask) {
  // Both totals are needed, and the sample count is a divisor below.
  if (page.total_bytes == 0 || page.total_samples == 0) return std::nullopt;

  // The position as a percentage with 24 fractional bits, just short of 100 at most.
  constexpr uint64_t kWholeTrack = uint64_t{100} << 24;
  // Positions at or past the end are held just below 100 percent, so `percent` is at most 99 and
  // entry percent + 1 stays inside the table.
  const uint64_t position = sample_position < page.total_samples
                                ? sample_position * kWholeTrack / page.total_samples
                                : kWholeTrack - 1;
  // At one eighth of the track the position is 12.5 percent: `percent` is 12, and the shift by 8
  // pushes that whole part out of the 32 bits and leaves 0x80000000, one half, in `fraction`.
  const size_t percent = position >> 24;
  const auto fraction = static_cast<uint32_t>(position << 8);

  // A table entry is a byte, so each of its values is a valid index into the 256 steps.
  const auto step = [&](size_t entry) -> int64_t { return quant_table[page.seek_table[entry]]; };
  // Entry 0 is subtracted as a correction of the start, so the sum can be negative near the
  // beginning of the track.
  int64_t whole_steps = -step(0);
  for (size_t entry = 1; entry <= percent; ++entry) whole_steps += step(entry);

  // The share of the file with 31 fractional bits. It wraps negative when the steps add up to more than the
  // file, which the second half of the track takes as its end.
  const auto share = static_cast<int32_t>(whole_steps * (1 << 15) + ((step(percent + 1) * fraction) >> 17));
  // A share of 0 or less means the start of the file up to 50 percent and its end after that,
  // where the sum has wrapped.
  if (share <= 0) return (percent <= 50 ? 0 : page.total_bytes) & mask;
  // With 8000000 bytes and a share of 1 << 30, one half, the offset is 4000000. The mask then
  // clears the low bits that the caller does not want.
  return static_cast<uint32_t>((uint64_t{page.total_bytes} * share) >> 31) & mask;
}

}  // namespace orvik::spotify
