#pragma once

// Owners for GLib's objects:
//
//   auto reply = Adopt(g_dbus_proxy_call_sync(...));   // takes over a reference, or null
//   auto kept = Retain(connection);                    // adds one (and sinks a floating variant)

#include <glib-object.h>

#include <memory>

namespace orvik {

// How a type is retained and released. Whatever has no specialisation is a GObject.
template <typename T>
struct GOwnership {
  static void Retain(T* object) { g_object_ref(object); }
  static void Release(T* object) { g_object_unref(object); }
};

#define OVK_DEFINE_OWNED(Type, release)                    \
  template <>                                              \
  struct GOwnership<Type> {                                \
    static void Release(Type* object) { release(object); } \
  }
#define OVK_DEFINE_COUNTED(Type, retain, release)          \
  template <>                                              \
  struct GOwnership<Type> {                                \
    static void Retain(Type* object) { retain(object); }   \
    static void Release(Type* object) { release(object); } \
  }

OVK_DEFINE_OWNED(char, g_free);
OVK_DEFINE_OWNED(char*, g_strfreev);
OVK_DEFINE_OWNED(GError, g_error_free);
OVK_DEFINE_OWNED(GVariantIter, g_variant_iter_free);
OVK_DEFINE_COUNTED(GBytes, g_bytes_ref, g_bytes_unref);
OVK_DEFINE_COUNTED(GMainContext, g_main_context_ref, g_main_context_unref);
OVK_DEFINE_COUNTED(GMainLoop, g_main_loop_ref, g_main_loop_unref);
OVK_DEFINE_COUNTED(GSource, g_source_ref, g_source_unref);
OVK_DEFINE_COUNTED(GUri, g_uri_ref, g_uri_unref);
OVK_DEFINE_COUNTED(GVariant, g_variant_ref_sink, g_variant_unref);

template <typename T>
struct GRelease {
  void operator()(T* object) const { GOwnership<T>::Release(object); }
};

template <typename T>
using GPtr = std::unique_ptr<T, GRelease<T>>;

template <typename T>
GPtr<T> Adopt(T* object) {
  return GPtr<T>(object);
}

template <typename T>
GPtr<T> Retain(T* object) {
  if (object) GOwnership<T>::Retain(object);
  return GPtr<T>(object);
}

// Lets a C function fill an owner through a T** parameter:  g_bus_get_sync(type, nullptr, Out(error));
// The owner has the value once the full expression has ended, so test it in the next statement.
template <typename T>
class Out {
 public:
  explicit Out(GPtr<T>& owner) : owner_(owner) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { owner_.reset(value_); }

  operator T**() { return &value_; }

 private:
  GPtr<T>& owner_;
  T* value_ = nullptr;
};

}  // namespace orvik
