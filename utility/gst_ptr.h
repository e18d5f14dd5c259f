#pragma once

// Teaches GPtr, Adopt and Retain the GStreamer types that are not GObjects.

#include <gst/gst.h>

#include "utility/glib_ptr.h"

namespace orvik {

OVK_DEFINE_OWNED(GstStructure, gst_structure_free);
OVK_DEFINE_COUNTED(GstBuffer, gst_buffer_ref, gst_buffer_unref);
OVK_DEFINE_COUNTED(GstCaps, gst_caps_ref, gst_caps_unref);
OVK_DEFINE_COUNTED(GstEvent, gst_event_ref, gst_event_unref);
OVK_DEFINE_COUNTED(GstMessage, gst_message_ref, gst_message_unref);
OVK_DEFINE_COUNTED(GstQuery, gst_query_ref, gst_query_unref);
OVK_DEFINE_COUNTED(GstSample, gst_sample_ref, gst_sample_unref);
OVK_DEFINE_COUNTED(GstTagList, gst_tag_list_ref, gst_tag_list_unref);

// Takes over a new element, pad or bin, whose reference is floating.
template <typename T>
GPtr<T> AdoptFloating(T* object) {
  if (object) gst_object_ref_sink(object);
  return GPtr<T>(object);
}

}  // namespace orvik
