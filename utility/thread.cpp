#include "utility/thread.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "utility/expect.h"

namespace orvik {

void SetThreadName(const char* name) { OVK_EXPECT(prctl(PR_SET_NAME, name, 0, 0, 0) == 0); }

void NiceThread(int increment) {
  errno = 0;
  const int nice_result = nice(increment);
  OVK_EXPECT(nice_result != -1 || errno == 0);
}

}  // namespace orvik
