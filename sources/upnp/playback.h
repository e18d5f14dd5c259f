#pragma once

#include <string>

#include "bus/source/command_queue.h"
#include "sources/upnp/metadata_cache.h"
#include "sources/upnp/renderer.h"

namespace orvik::upnp {

constexpr char kComponentId[] = "dlnarend";

// Makes the player follow one renderer: the pipeline's changes become commands, and its PCM goes out through
// the producer socket. Belongs to the main loop; the two PCM threads touch only the buffer and the queue.
class Playback : private Renderer::Observer {
 public:
  // `is_master` is the owner's record of the player's last report.
  Playback(OVDBusHandle handle, const bool& is_master)
      : handle_(handle), is_master_(is_master), metadata_(handle) {}
  ~Playback() override;

  // Nothing else may be called unless this has succeeded.
  bool create_renderer(const std::string& friendly_name, const std::vector<NetworkInterface>& interfaces);

  void on_request(OVDBusRequest request, uint32_t argument);
  void OnMastershipLost();
  // Another component is master, and this one may not have heard that it was itself.
  void OnOtherMaster();
  // Another source's item has taken the player from ours.
  void OnBecameInactive();
  // Call it regularly while the player has our item, with the time since the last call.
  void ReportProgress(std::chrono::milliseconds elapsed);

 private:
  enum PlayerCommand {
    PlayerCommandPlay = 1,
    PlayerCommandPause,
    PlayerCommandStop,
    PlayerCommandMetadata,
    PlayerCommandEnd,  // of an item whose stream has been played out
    PlayerCommandResume,
  };
  struct Command {
    PlayerCommand type;
    GPtr<GstTagList> tags;       // of PlayerCommandMetadata
    uint64_t streams_begun = 0;  // of PlayerCommandStop: those that it stops
    bool of_pipeline = false;    // of PlayerCommandPause: the pipeline's pause, which its next start or stop
                                 // makes stale
  };

  void OnPcm(const PcmFormat& format, GPtr<GstBuffer> pcm) override;
  void OnStreamDrained() override { buffer_.DrainStream(); }
  void OnSinkFlushed() override { buffer_.NoteFlush(); }
  void OnTags(GPtr<GstTagList> tags) override;
  void OnStateChanged(GstState from, GstState to) override;
  bool OnEndOfStream() override;
  void OnStreamLeft() override { buffer_.LeaveStream(); }
  void OnEndLeft() override { buffer_.NextStreamIsNewItem(); }
  bool PlayerPulls() const;
  bool HoldsPlayer() const;
  int get_samples(const OVDBusGetSamplesRequest* request, void* buffer);

  static const char* Name(PlayerCommand type);
  void delayed_command(std::chrono::milliseconds delay, Command command);
  void run_command(const Command& command);
  void Play();
  void PlayNewItem(const PcmFormat& format);
  void Pause();
  void Resume();
  void Stop(uint64_t streams_begun);
  void QueueStop(uint64_t streams_begun);
  void QueuePlay();
  void DropPipelinePauses();
  std::chrono::milliseconds PlayOutTime() const;
  void EndItem();
  void term_playback();
  bool OpenSocket();
  void CloseSocket();
  void SetPipelineState(GstState state);
  bool Seek(std::chrono::microseconds position);
  void SkipToEnd();

  const OVDBusHandle handle_;
  const bool& is_master_;
  PcmBuffer buffer_;
  MetadataCache metadata_;
  CommandQueue<Command> commands_{[this](const Command& command) { run_command(command); }};
  std::string socket_uri_;                    // empty while there is no socket
  bool output_lost_ = false;                  // to another source, since the pipeline last began to play
  bool master_asked_ = false;                 // and granted, since another component was last master
  GstState pipeline_state_ = GST_STATE_NULL;  // as last reported
  bool pause_sent_ = false;                   // to the player, since it was last asked to play
  std::chrono::milliseconds since_level_logged_{};
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace orvik::upnp
