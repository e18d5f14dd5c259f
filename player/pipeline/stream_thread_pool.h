#pragma once

#include "utility/gst_ptr.h"

namespace orvik {

// A task pool that gives each task a thread of its own, at a changed priority. In a process that does not run
// at nice 0 the threads keep the process's value.
GPtr<GstTaskPool> StreamThreadPoolNew(int nice_increment);

}  // namespace orvik
