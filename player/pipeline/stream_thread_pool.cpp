/*
 * Implements a GStreamer task pool in which each pushed task starts a std::thread of its own.
 * StreamThreadPoolNew registers the type and stores the nice increment in the new pool; Push reads
 * it there and returns a handle, which Join takes back to wait for the thread and free the state.
 */
#include "player/pipeline/stream_thread_pool.h"

#include <sys/resource.h>

#include <thread>

#include "utility/thread.h"

namespace orvik {
namespace {

// GObject casts between the instance and its parent, so the parent must stay the first member.
struct StreamThreadPool {
  GstTaskPool parent;
  int nice_increment;
};

struct StreamThreadPoolClass {
  GstTaskPoolClass parent_class;
};

// The pool's handle for a task.
struct StreamThreadState {
  static void ThreadEntryFunction(GstTaskPoolFunction function, gpointer user_data, int nice_increment) {
    // On Linux the nice value belongs to the thread and is inherited from its creator. A task
    // pushed from a thread already at -10 therefore starts at -10 and is not changed a second
    // time.
    if (getpriority(PRIO_PROCESS, 0) == 0) NiceThread(nice_increment);
    function(user_data);
  }

  std::thread thread;
};

constexpr guint kPropertyNiceIncrement = 1;

int& NiceIncrementOf(gpointer pool) { return static_cast<StreamThreadPool*>(pool)->nice_increment; }

void SetProperty(GObject* pool, guint id, const GValue* value, GParamSpec* spec) {
  if (id == kPropertyNiceIncrement) {
    NiceIncrementOf(pool) = g_value_get_int(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(pool, id, spec);
  }
}

void GetProperty(GObject* pool, guint id, GValue* value, GParamSpec* spec) {
  if (id == kPropertyNiceIncrement) {
    g_value_set_int(value, NiceIncrementOf(pool));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(pool, id, spec);
  }
}

gpointer Push(GstTaskPool* pool, GstTaskPoolFunction function, gpointer user_data, GError**) {
  // The thread gets its own copy of the increment and never touches the pool. Each handle must
  // reach Join, since destroying a joinable std::thread terminates the process.
  return new StreamThreadState{
      std::thread(StreamThreadState::ThreadEntryFunction, function, user_data, NiceIncrementOf(pool))};
}

void Join(GstTaskPool*, gpointer handle) {
  const std::unique_ptr<StreamThreadState> state(static_cast<StreamThreadState*>(handle));
  state->thread.join();
}

void InitClass(gpointer type_class, gpointer) {
  auto* object_class = static_cast<GObjectClass*>(type_class);
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  // Construct-only means that the increment is fixed once the object exists, so Push can read it
  // without a lock.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, kPropertyNiceIncrement,
                                  g_param_spec_int("nice-inc", "Nice increment", "Thread nice increment",
                                                   PRIO_MIN, PRIO_MAX - 1, 0, flags));

  auto* pool_class = static_cast<GstTaskPoolClass*>(type_class);
  pool_class->prepare = [](GstTaskPool*, GError**) {};
  pool_class->cleanup = [](GstTaskPool*) {};
  pool_class->push = Push;
  pool_class->join = Join;
}

}  // namespace

GPtr<GstTaskPool> StreamThreadPoolNew(int nice_increment) {
  // A type name can be registered only once per process; the static makes later calls reuse the
  // type.
  static const GType type =
      g_type_register_static_simple(GST_TYPE_TASK_POOL, "StreamThreadPool", sizeof(StreamThreadPoolClass),
                                    InitClass, sizeof(StreamThreadPool), nullptr, GTypeFlags{});
  return AdoptFloating(GST_TASK_POOL(g_object_new(type, "nice-inc", nice_increment, nullptr)));
}

}  // namespace orvik
