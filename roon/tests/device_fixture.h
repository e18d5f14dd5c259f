#pragma once

#include <gtest/gtest.h>

#include "roon/raat/device.h"
#include "roon/raat/status.h"

namespace orvik::roon {

// A device without plug-ins that does not yet run, and will not touch the network beyond its TCP port.
class DeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RAAT__log_new(RC__malloc_allocator, RAAT__LOG_MINIMUM_SIZE, log_), RC__STATUS_SUCCESS);
    ASSERT_EQ(RAAT__device_new(*log_, device_), RC__STATUS_SUCCESS);
    RAAT__device_disable_discovery(*device_);
  }

  RAAT__LogPtr log_;
  RAAT__DevicePtr device_;
};

}  // namespace orvik::roon
