#include "sources/upnp/http_source_stops.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <gst/base/gstpushsrc.h>

#include "bus/ovdbus.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {
namespace {

// The request of one source: whether the source still waits for the answer to it. Guarded by its mutex; the
// streaming thread sets it, the thread that stops or seeks waits for it.
class Request {
 public:
  // On the streaming thread, around each buffer that the source makes: until one is made, it waits for an
  // answer.
  void BeginCreate() {
    const std::lock_guard lock(mutex_);
    in_flight_ = !answered_;
    creator_ = std::this_thread::get_id();
  }
  void EndCreate(bool made) {
    {
      const std::lock_guard lock(mutex_);
      in_flight_ = false;
      answered_ = answered_ || made;
    }
    changed_.notify_all();
  }
  // After a start or a seek the source asks again.
  void Restart() {
    const std::lock_guard lock(mutex_);
    answered_ = false;
  }
  // False when the bound passed first.
  bool WaitForAnswer(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!in_flight_ || creator_ == std::this_thread::get_id()) return true;
    ovdbus_log(OVDBUS_INFO, "Rend: The HTTP source stops once its request has been answered");
    return changed_.wait_for(lock, bound, [this] { return !in_flight_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;
  bool in_flight_ = false;
  std::thread::id creator_;
};

// The source class's own methods, which those below hand on to; set once, before any source exists.
struct Methods {
  std::chrono::milliseconds bound{};
  gboolean (*start)(GstBaseSrc*) = nullptr;
  gboolean (*unlock)(GstBaseSrc*) = nullptr;
  gboolean (*do_seek)(GstBaseSrc*, GstSegment*) = nullptr;
  GstFlowReturn (*create)(GstPushSrc*, GstBuffer**) = nullptr;
};
Methods methods;  // the C class's table of methods points to the functions below, which read it

GQuark RequestQuark() {
  static const GQuark quark = g_quark_from_static_string("orvik-http-request");
  return quark;
}

Request* RequestOf(gpointer source) {
  return static_cast<Request*>(g_object_get_qdata(G_OBJECT(source), RequestQuark()));
}

// Before the streaming thread exists.
gboolean Start(GstBaseSrc* source) {
  if (Request* request = RequestOf(source)) {
    request->Restart();
  } else {
    auto fresh = std::make_unique<Request>();
    g_object_set_qdata_full(G_OBJECT(source), RequestQuark(), fresh.release(),
                            [](gpointer request) { delete static_cast<Request*>(request); });
  }
  return methods.start(source);
}

gboolean Unlock(GstBaseSrc* source) {
  Request* request = RequestOf(source);
  if (request && !request->WaitForAnswer(methods.bound)) {
    ovdbus_log(OVDBUS_WARNING, "Rend: No answer to the HTTP request in time: its source stops anyway");
  }
  return methods.unlock(source);
}

gboolean DoSeek(GstBaseSrc* source, GstSegment* segment) {
  if (Request* request = RequestOf(source)) request->Restart();
  return methods.do_seek(source, segment);
}

GstFlowReturn Create(GstPushSrc* source, GstBuffer** buffer) {
  Request* request = RequestOf(source);
  if (request) request->BeginCreate();
  const GstFlowReturn made = methods.create(source, buffer);
  if (request) request->EndCreate(made == GST_FLOW_OK);
  return made;
}

}  // namespace

void LetHttpRequestsFinishBeforeStops(std::chrono::milliseconds bound) {
  const auto feature = Adopt(gst_registry_lookup_feature(gst_registry_get(), "souphttpsrc"));
  const auto loaded = feature ? Adopt(gst_plugin_feature_load(feature.get())) : nullptr;
  const GType type = loaded ? gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded.get())) : 0;
  if (!type || !g_type_is_a(type, GST_TYPE_PUSH_SRC)) {
    ovdbus_log(OVDBUS_WARNING, "Rend: No souphttpsrc to guard");
    return;
  }
  // Kept for the life of the process, with the methods put in.
  auto* const push_class = static_cast<GstPushSrcClass*>(g_type_class_ref(type));
  GstBaseSrcClass* const base_class = GST_BASE_SRC_CLASS(push_class);
  if (!base_class->start || !base_class->unlock || !base_class->do_seek || !push_class->create) {
    ovdbus_log(OVDBUS_WARNING, "Rend: souphttpsrc is not the one expected; its stops are not guarded");
    return;
  }
  methods = {.bound = bound,
             .start = std::exchange(base_class->start, Start),
             .unlock = std::exchange(base_class->unlock, Unlock),
             .do_seek = std::exchange(base_class->do_seek, DoSeek),
             .create = std::exchange(push_class->create, Create)};
}

}  // namespace orvik::upnp
