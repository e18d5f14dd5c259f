#include "player/pipeline/output_chain.h"

#include "utility/expect.h"

namespace orvik {

void OutputChain::Build(Pipeline& pipeline, GstElement* sink) {
  converter_ = pipeline.Add("audioconvert", "aconv");
  GstElement* volume_element = pipeline.Add("volume", "vol");
  OVK_EXPECT(gst_element_link_many(converter_, volume_element, sink, nullptr));

  const std::lock_guard lock(mutex_);
  volume_element_ = Retain(volume_element);
  g_object_set(volume_element, "volume", volume_.gain(), nullptr);
}

void OutputChain::Forget() {
  converter_ = nullptr;
  const std::lock_guard lock(mutex_);
  volume_element_.reset();
}

void OutputChain::SetVolume(Volume volume) {
  const std::lock_guard lock(mutex_);
  volume_ = volume;
  if (volume_element_) g_object_set(volume_element_.get(), "volume", volume_.gain(), nullptr);
}

}  // namespace orvik
