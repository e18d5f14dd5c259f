#include "sources/upnp/source_bin_stops.h"

#include <ranges>
#include <utility>
#include <vector>

#include "bus/ovdbus.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {
namespace {

GstStateChangeReturn (*change_state)(GstElement*, GstStateChange) = nullptr;  // the playbin's own

bool IsMadeBy(GstElement* element, const char* factory_name) {
  GstElementFactory* const factory = gst_element_get_factory(element);
  return factory && g_str_equal(GST_OBJECT_NAME(factory), factory_name);
}

// A bin's children, its sinks first, as the bin itself takes them.
std::vector<GPtr<GstElement>> SortedChildren(GstBin* bin) {
  std::vector<GPtr<GstElement>> children;
  GstIterator* const iterator = gst_bin_iterate_sorted(bin);
  GValue item = G_VALUE_INIT;
  for (bool done = false; !done;) {
    switch (gst_iterator_next(iterator, &item)) {
      case GST_ITERATOR_OK:
        children.push_back(Retain(GST_ELEMENT(g_value_get_object(&item))));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        children.clear();
        gst_iterator_resync(iterator);
        break;
      default:
        done = true;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(iterator);
  return children;
}

GPtr<GstElement> SourceOf(GstElement* source_bin) {
  GstElement* source = nullptr;
  g_object_get(source_bin, "source", &source, nullptr);
  return Adopt(source);
}

// The source runs from the start of its bin's change to PAUSED, well before the bin itself reads PAUSED: that
// waits until its decoder has found the stream's type.
bool Streams(GstElement* source) {
  GST_OBJECT_LOCK(source);
  const bool streams = GST_STATE(source) >= GST_STATE_PAUSED;
  GST_OBJECT_UNLOCK(source);
  return streams;
}

// The source, its type finder and its buffering queue, upstream first; the decoders stay as they are. A
// stream that is stopped upstream first must not wait downstream meanwhile (for room in a queue, or for the
// sink's preroll): flushing from the source down first wakes every thread that waits there.
void StopWhatFeedsTheDecoders(GstElement* source_bin, GstElement* source) {
  gst_element_foreach_src_pad(
      source,
      [](GstElement*, GstPad* pad, void*) -> gboolean {
        gst_pad_push_event(pad, gst_event_new_flush_start());
        return TRUE;  // every pad
      },
      nullptr);
  for (const GPtr<GstElement>& child : SortedChildren(GST_BIN(source_bin)) | std::views::reverse) {
    if (IsMadeBy(child.get(), "decodebin")) continue;
    if (gst_element_set_state(child.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      ovdbus_log(OVDBUS_WARNING, "Rend: %s did not stop before the decoder", GST_OBJECT_NAME(child.get()));
    }
  }
}

// Down to READY or below (from PAUSED, or from a change to PAUSED cut short), or up from READY, where the
// playbin sets a source bin that it uses again to READY first.
GstStateChangeReturn ChangeState(GstElement* playbin, GstStateChange transition) {
  if (GST_STATE_TRANSITION_NEXT(transition) <= GST_STATE_READY ||
      transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    for (const GPtr<GstElement>& child : SortedChildren(GST_BIN(playbin))) {
      if (!IsMadeBy(child.get(), "uridecodebin")) continue;
      if (const auto source = SourceOf(child.get()); source && Streams(source.get())) {
        StopWhatFeedsTheDecoders(child.get(), source.get());
      }
    }
  }
  return change_state(playbin, transition);
}

}  // namespace

void StopTheSourcesBeforeThePlaybin() {
  const auto feature = Adopt(gst_registry_lookup_feature(gst_registry_get(), "playbin"));
  const auto loaded = feature ? Adopt(gst_plugin_feature_load(feature.get())) : nullptr;
  const GType type = loaded ? gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded.get())) : 0;
  if (!type || !g_type_is_a(type, GST_TYPE_BIN)) {
    ovdbus_log(OVDBUS_WARNING, "Rend: No playbin to order the stops of");
    return;
  }
  // Kept for the life of the process, with the method put in.
  auto* const element_class = static_cast<GstElementClass*>(g_type_class_ref(type));
  change_state = std::exchange(element_class->change_state, ChangeState);
}

}  // namespace orvik::upnp
