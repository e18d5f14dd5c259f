#pragma once

#include <mutex>

#include "player/pipeline/pipeline.h"
#include "player/pipeline/volume.h"

namespace orvik {

// The end that every audible decoder has: audioconvert -> volume -> a sink. It remembers the volume for a
// chain that is built later. SetVolume may come on another thread than the one that builds.
class OutputChain {
 public:
  // `sink` is in the pipeline already. The new elements are left in state NULL.
  void Build(Pipeline& pipeline, GstElement* sink);
  // Lets go of the elements.
  void Forget();

  GstElement* converter() const { return converter_; }
  GstElement* volume_element() const { return volume_element_.get(); }

  void SetVolume(Volume volume);

 private:
  GstElement* converter_ = nullptr;

  std::mutex mutex_;
  Volume volume_;
  GPtr<GstElement> volume_element_;
};

}  // namespace orvik
