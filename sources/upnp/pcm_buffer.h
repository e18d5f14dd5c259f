#pragma once

#include <gst/base/gstadapter.h>

#include <chrono>
#include <deque>
#include <mutex>

#include "utility/bytes.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {

// All zero until a stream has been seen.
struct PcmFormat {
  bool IsKnown() const { return rate != 0 && bits != 0 && channels != 0; }
  std::chrono::milliseconds data_size_to_time_ms(uint64_t bytes) const;
  bool operator==(const PcmFormat&) const = default;

  uint32_t rate = 0;
  uint8_t bits = 0;
  uint8_t channels = 0;
};

// The PCM between the renderer's pipeline and the player. It also knows when there is enough of it to set
// the player going, and when the player has played the end of a stream. Any thread may call it.
//
// A stream that has ended is kept apart from the pipeline's next one until the player has taken all of it:
// the next stream's first frame follows its last one directly when both belong to one item, or, when the
// next stream is a new item, once the end has been played out. A stream that the pipeline leaves before its
// end gives its item what is buffered of it and then silence, never the next stream, which is a new item.
class PcmBuffer {
 public:
  static constexpr std::chrono::milliseconds kStartLevel{500};
  static constexpr std::chrono::milliseconds kCapacity{5000};

  enum class Taken {
    kSound,
    kUnderrun,   // silence; what was buffered is kept
    kPlayedOut,  // once after EndStream: the stream's last frame is that far behind what has been taken
  };

  // Drops the PCM when all streams together hold kCapacity. True when Play is due: once after each start and
  // each PlayAgainWhenFilled, as soon as more than kStartLevel of a stream that the player may start is
  // buffered.
  [[nodiscard]] bool Push(const PcmFormat& format, GPtr<GstBuffer> pcm);

  // After EndStream the end of the stream is followed by the next stream of the same item, or by silence,
  // which is no underrun.
  [[nodiscard]] Taken Take(MutableByteView output);
  // The pipeline's stream has ended: what is buffered of it is its end. `play_out` is how much the taker
  // holds before it is heard. True when a pending Play is due, since no more will be buffered; never for a
  // stream that had already ended.
  [[nodiscard]] bool EndStream(std::chrono::milliseconds play_out);
  // The end of the pipeline's stream has reached its sink, on the streaming thread: nothing more comes of it,
  // though EndStream follows only once the main loop hears of the end. Until then what is left is handed out
  // and followed by silence, as after EndStream, where it would otherwise run short as an underrun.
  void DrainStream();
  // The pipeline's next stream is a new item, to be played once the ended one has been played out.
  void NextStreamIsNewItem();
  // The pipeline has left its stream: it was stopped, or given another track. Call it before anything of the
  // next stream can arrive. A stream that had not ended is left, and the next one is a new item; of a left
  // stream that no item can have taken yet nothing is kept.
  void LeaveStream();
  // The stream that the player takes has ended, and has not been dropped.
  bool Ending() const;
  // Forgets the stream that has been played out, if any. True when a pending Play is due for the next one.
  [[nodiscard]] bool DropPlayedOut();
  // Has no effect unless the pipeline plays. True when the Play is due at once: the stream ended after the
  // underrun, so nothing more will fill it.
  [[nodiscard]] bool PlayAgainWhenFilled();

  void SetPipelinePlaying(bool playing);
  void Clear();
  // Counts the streams that have begun: at a new stream, at a discontinuity, which empties the last one, and
  // at the empty stream that follows the buffer's emptying.
  uint64_t StreamsBegun() const;
  // Those that had begun when the pipeline last left a stream: all of them have ended or been left.
  uint64_t StreamsLeft() const;
  // Empties the buffer of the first `streams` that began, and keeps what came after. True when a pending Play
  // is due for the stream that the player then takes.
  [[nodiscard]] bool ClearStreamsBegunBy(uint64_t streams);

  // The pipeline's sink has been flushed: a discontinuity that follows within the stream is a seek's.
  void NoteFlush();
  // True once after the pipeline's stream has been sought, which leaves what the taker holds of it behind.
  [[nodiscard]] bool TakeSought();

  // Of the stream that the player takes.
  PcmFormat format() const;
  // Of every stream.
  std::chrono::milliseconds level() const;

 private:
  struct Stream {
    GPtr<GstAdapter> pcm = Adopt(gst_adapter_new());
    PcmFormat format;
    bool ended = false;
    bool left = false;           // by the pipeline before its end: it owes no silence and starts no item
    bool new_item = false;       // played only after the stream before it has been played out
    uint64_t silence_owed = 0;   // bytes of silence still to be taken after the end, while ended
    uint64_t begun = 0;          // the streams that had begun, this one included
    bool fed = false;            // with PCM, since it began
    bool drained = false;        // DrainStream, and no PCM since
    uint64_t silence_given = 0;  // bytes of silence taken after it drained, before it ended
  };

  static std::chrono::milliseconds LevelOf(const Stream& stream);
  std::chrono::milliseconds LevelLocked() const;
  bool MayStartLocked(const Stream& stream) const;
  bool PlayDueLocked(const Stream& stream);
  // After the front stream has been forgotten.
  bool FrontPlayDueLocked();
  // Copies what `stream` holds into the front of `output`, up to its size, and says how much it copied.
  static size_t CopyOut(Stream& stream, MutableByteView output);
  Taken PlayOutLocked(Stream& stream, MutableByteView silence);

  mutable std::mutex mutex_;  // guards all members
  std::deque<Stream> streams_ =
      std::deque<Stream>(1);  // the player takes the front, the pipeline fills the back
  bool pipeline_playing_ = false;
  bool play_pending_ = false;
  bool next_is_new_item_ = false;  // for the stream after the back one, which has ended
  bool flushed_ = false;           // since the last PCM
  bool sought_ = false;
  uint64_t streams_begun_ = 0;
  uint64_t streams_left_ = 0;
};

}  // namespace orvik::upnp
