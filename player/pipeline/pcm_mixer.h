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
      return Write(source.size(), [source](int i) { return source[i]; });
    }
    int WriteSilence(int num_samples) {
      return Write(num_samples, [](int) { return Sample{0}; });
    }
    int ReadSamples(std::span<Sample> destination) {
      const int count = AtMost(destination.size(), Available());
      for (int i = 0; i < count; ++i) destination[i] = At(i);
      Skip(count);
      return count;
    }

   private:
    friend class PCMMixer;

    int size() const { return size_; }
    // For an index below twice the size. The board has no divide instruction to spare for every sample.
    int Wrap(int index) const { return index >= size() ? index - size() : index; }
    Sample& At(int offset) { return samples_[Wrap(read_index_ + offset)]; }
    void Skip(int count) { read_index_ = Wrap(read_index_ + count); }
    void Truncate(int count) { write_index_ = Wrap(read_index_ + count); }

    template <typename Source>
    int Write(size_t wanted, Source sample_at) {
      const int count = AtMost(wanted, size() - 1 - Available());
      for (int i = 0; i < count; ++i) samples_[Wrap(write_index_ + i)] = sample_at(i);
      write_index_ = Wrap(write_index_ + count);
      return count;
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
    std::fill(output.begin(), output.end(), Sample{0});
    for (Circular& stream : streams_) {
      const int count = AtMost(output.size(), stream.Available());
      for (int i = 0; i < count; ++i) output[i] = static_cast<Sample>(Accumulator{output[i]} + stream.At(i));
      stream.Skip(count);
    }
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
