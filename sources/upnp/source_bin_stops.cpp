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

bool Streams(GstElement* element) {
  GstState state = GST_STATE_VOID_PENDING;
  gst_element_get_state(element, &state, nullptr, 0);
  return state >= GST_STATE_PAUSED;
}

// The source, its type finder and its buffering queue, upstream first; the decoders stay as they are. A
// stream that is stopped upstream first must not wait downstream meanwhile (for room in a queue, or for the
// sink's preroll): flushing from the source down first wakes every thread that waits there.
void StopWhatFeedsTheDecoders(GstElement* source_bin) {
  GstElement* source = nullptr;
  g_object_get(source_bin, "source", &source, nullptr);
  if (const auto kept = Adopt(source)) {
    gst_element_foreach_src_pad(
        kept.get(),
        [](GstElement*, GstPad* pad, void*) -> gboolean {
          gst_pad_push_event(pad, gst_event_new_flush_start());
          return TRUE;  // every pad
        },
        nullptr);
  }
  for (const GPtr<GstElement>& child : SortedChildren(GST_BIN(source_bin)) | std::views::reverse) {
    if (IsMadeBy(child.get(), "decodebin")) continue;
    if (gst_element_set_state(child.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      ovdbus_log(OVDBUS_WARNING, "Rend: %s did not stop before the decoder", GST_OBJECT_NAME(child.get()));
    }
  }
}

GstStateChangeReturn ChangeState(GstElement* playbin, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY || transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    for (const GPtr<GstElement>& child : SortedChildren(GST_BIN(playbin))) {
      if (IsMadeBy(child.get(), "uridecodebin") && Streams(child.get()))
        StopWhatFeedsTheDecoders(child.get());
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
