#pragma once

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <functional>
#include <optional>
#include <string>

#include "utility/gst_ptr.h"

namespace orvik {

// Owns a GStreamer pipeline. No main loop watches its bus: the handler runs on whichever thread posts.
class Pipeline {
 public:
  using MessageHandler = std::function<void(GstMessage* message)>;

  Pipeline(const std::string& name, MessageHandler handler);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline();

  GstElement* get() const { return pipeline_.get(); }
  const char* name() const { return GST_OBJECT_NAME(pipeline_.get()); }

  // Makes an element, which the pipeline owns. A missing plug-in is a broken installation, and fatal.
  GstElement* Add(const char* factory, const char* name = nullptr);
  // Takes an element made elsewhere, which may be a bin.
  GstElement* Add(GstElement* element);

  // A refusal is logged.
  void SetState(GstState state);
  // Goes to NULL and waits for it, warning with `if_asynchronous` if that takes a wait. False if refused.
  bool StopAndWait(const char* if_asynchronous);
  // The current state, once a change under way has ended or had its time.
  GstState SettledState() const;

  std::optional<int64_t> PositionNs() const;
  std::optional<int64_t> DurationNs() const;

 private:
  const MessageHandler handler_;
  const GPtr<GstElement> pipeline_;
};

// The text of an ERROR or WARNING message.
std::string MessageText(GstMessage* message);

struct StateChange {
  GstState from;
  GstState to;
};
StateChange ParseStateChange(GstMessage* message);

// Hands a buffer to an application source. A refusal is logged, unless the source is only being flushed,
// stopped or ended; what it was is returned.
GstFlowReturn PushBuffer(GstElement* app_src, GPtr<GstBuffer> buffer);

}  // namespace orvik
