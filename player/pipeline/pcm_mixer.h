#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "utility/expect.h"

namespace orvik {

// Circular streams of samples that are summed into one output, with linear fades. It knows neither channels
// nor threads, and allocates only when constructed. `Accumulator` must hold a sample times a fade's length.
template <typename Accumulator, typename Sample>
class PCMMixer {
 public:
  using SampleType = Sample;

  class Circular {
   public:
    // The extra slot tells a full stream from an empty one. Left untouched, an unused stream takes no memory.
    explicit Circular(int capacity)
        : size_(capacity + 1), samples_(std::make_unique_for_overwrite<Sample[]>(size_)) {}

    int Available() const { return Wrap(write_index_ - read_index_ + size()); }
    void Reset() { read_index_ = write_index_ = 0; }

    // These three take as much as fits or is there, and say how much that was.
    int WriteSamples(std::span<const Sample> source) {
      const int count = AtMost(source.size(), Free());
      ForPieces(write_index_, count, [&](std::span<Sample> piece, int offset) {
        std::copy_n(source.begin() + offset, piece.size(), piece.begin());
      });
      write_index_ = Wrap(write_index_ + count);
      return count;
    }
    int WriteSilence(int num_samples) {
      const int count = AtMost(std::max(num_samples, 0), Free());
      ForPieces(write_index_, count,
                [](std::span<Sample> piece, int) { std::ranges::fill(piece, Sample{0}); });
      write_index_ = Wrap(write_index_ + count);
      return count;
    }
    int ReadSamples(std::span<Sample> destination) {
      const int count = AtMost(destination.size(), Available());
      ForPieces(read_index_, count, [&](std::span<Sample> piece, int offset) {
        std::ranges::copy(piece, destination.begin() + offset);
      });
      Skip(count);
      return count;
    }

   private:
    friend class PCMMixer;

    int size() const { return size_; }
    int Free() const { return size() - 1 - Available(); }
    // For an index below twice the size. The board has no divide instruction to spare for every sample.
    int Wrap(int index) const { return index >= size() ? index - size() : index; }
    Sample& At(int offset) { return samples_[Wrap(read_index_ + offset)]; }
    void Skip(int count) { read_index_ = Wrap(read_index_ + count); }
    void Truncate(int count) { write_index_ = Wrap(read_index_ + count); }

    // Calls `visit` (piece, offset of the piece from `start`) for the one or two runs of slots that `count`
    // slots from `start` take up, so that the loops over samples need no wrapping.
    template <typename Visit>
    void ForPieces(int start, int count, Visit visit) {
      const int first = std::min(count, size() - start);
      if (first > 0) visit(std::span<Sample>(&samples_[start], first), 0);
      if (count > first) visit(std::span<Sample>(&samples_[0], count - first), first);
    }

    int size_;
    std::unique_ptr<Sample[]> samples_;
    int write_index_ = 0;
    int read_index_ = 0;
  };

  PCMMixer(int num_streams, int capacity) {
    for (int i = 0; i < num_streams; ++i) streams_.emplace_back(capacity);
  }

  std::span<Circular> streams() { return streams_; }

  // What the fullest stream holds.
  int Available() const {
    int available = 0;
    for (const Circular& stream : streams_) available = std::max(available, stream.Available());
    return available;
  }

  // Fills `output` with the sum of the streams. One that runs out adds nothing; a sum that overflows wraps.
  void Mix(std::span<Sample> output) {
    int summed = 0;  // output holds a sum below this, and nothing yet from here on
    for (Circular& stream : streams_) {
      const int count = AtMost(output.size(), stream.Available());
      stream.ForPieces(stream.read_index_, count, [&](std::span<Sample> piece, int offset) {
        const int added = std::clamp(summed - offset, 0, static_cast<int>(piece.size()));
        for (int i = 0; i < added; ++i) {
          output[offset + i] = static_cast<Sample>(Accumulator{output[offset + i]} + piece[i]);
        }
        std::copy(piece.begin() + added, piece.end(), output.begin() + offset + added);
      });
      stream.Skip(count);
      summed = std::max(summed, count);
    }
    std::fill(output.begin() + summed, output.end(), Sample{0});
  }

  // Fades the next samples of `source` out, dropping all behind them, and those of `destination` in. Either
  // may be null.
  static void Switch(Circular* source, Circular* destination, int num_samples) {
    if (source) {
      const int src_available = source->Available();
      if (!OVK_EXPECT(src_available >= num_samples)) num_samples = src_available;
    }
    if (destination) {
      const int dst_available = destination->Available();
      if (dst_available == 0 || !OVK_EXPECT(dst_available >= num_samples)) num_samples = dst_available;
    }
    if (num_samples == 0) {
      if (source) source->Reset();
      return;
    }

    const int last = num_samples - 1;
    for (int i = 0; last > 0 && i <= last; ++i) {
      if (source) Scale(source->At(i), last - i, last);
      if (destination) Scale(destination->At(i), i, last);
    }
    if (source) source->Truncate(num_samples);
  }

 private:
  static int AtMost(size_t wanted, int limit) { return static_cast<int>(std::min<size_t>(wanted, limit)); }
  static void Scale(Sample& sample, int numerator, int denominator) {
    sample = static_cast<Sample>(Accumulator{sample} * numerator / denominator);
  }

  std::vector<Circular> streams_;
};

}  // namespace orvik
