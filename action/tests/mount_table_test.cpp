/*
 * Tests the mount table with a scripted clock and scripted mount results: which requests share a
 * mount, when one goes, and what is remembered of a failure. Mounts are numbered, so the number in
 * an answer tells whether a mount was reused or made anew.
 */
#include "action/mount_table.h"

#include "action/mount_data.h"
#include "action/tests/fake_machine.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using enum ActionStatus;

class Mounts : public FakeMachine {
 protected:
  ActionResult MountAs(const std::string& user) {
    return table.Mount({"//host/share", "cifs", user, "secret", ""});
  }
  ActionResult At(int number) const { return {kSuccess, directory + "/" + std::to_string(number)}; }
  void Pass(std::chrono::milliseconds time) {
    calls.clear();
    now += time;
    table.Expire();
  }

  MountTable table{*this, directory};
};

TEST_F(Mounts, NoNameOrPasswordAddsAnOption) {
  EXPECT_EQ(table.Mount({"//host/share", "cifs", "ann", "a,rw,", "vers=2.1"}), At(1));
  EXPECT_EQ(table.Mount({"//host/share", "cifs", "", "unused", ""}), At(2));
  // A comma in a user name is refused, while one in a password is doubled: "a,rw," becomes
  // "a,,rw,,".
  EXPECT_EQ(MountAs("ann,rw").status, kInvalidArgument);
  EXPECT_EQ(table.Mount({"/dev/sda", "cifs"}).status, kFailure);
  EXPECT_EQ(table.Mount({"//host/share", "ext4"}).status, kFailure);
  EXPECT_THAT(calls, ElementsAre("//host/share cifs 1039 iocharset=utf8,vers=2.1,user=ann,pass=a,,rw,,",
                                 "//host/share cifs 1039 iocharset=utf8"));
}

TEST(MountData, TheLogShowsNoPassword) {
  // A doubled comma belongs to the password, so "x,,y" is hidden whole and "ro" survives.
  EXPECT_EQ(HidePasswords("a=1,password=x,,y,ro,user=ann,pass=,,z"), "a=1,password=,ro,user=ann,pass=");
  EXPECT_EQ(HidePasswords("a=1,,pass=x,passive,ro"), "a=1,,pass=,passive,ro");
}

TEST_F(Mounts, AMountIsReusedAndGoesOnlyAfterTenIdleMinutes) {
  EXPECT_EQ(MountAs("ann"), At(1));
  EXPECT_EQ(MountAs("bob"), At(2));
  EXPECT_EQ(table.MarkIdle("/elsewhere"), kNotFound);
  table.MarkAllIdle();
  // Ends the idle time of bob's mount, so only ann's can expire below.
  EXPECT_EQ(MountAs("bob"), At(2));
  Pass(10min);
  EXPECT_THAT(calls, ElementsAre());

  error_number = EBUSY;
  Pass(1ms);
  // A failed unmount is tried again with other flags. When both fail the mount stays listed, and
  // the next Expire tries once more.
  EXPECT_THAT(calls, ElementsAre("unmount /1 2", "unmount /1 1"));
  error_number = 0;
  Pass(1s);
  EXPECT_THAT(calls, ElementsAre("unmount /1 2"));
  EXPECT_EQ(MountAs("ann"), At(3));

  table.UnmountEverything();
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(Mounts, OnlyAnUnreachableHostIsRememberedForAMinute) {
  error_number = EACCES;
  EXPECT_EQ(MountAs("ann").status, kAccessDenied);
  error_number = EHOSTUNREACH;
  EXPECT_EQ(MountAs("ann").status, kFailure);
  error_number = 0;
  Pass(1min);
  // Mounting would now work, but a failure exactly one minute old still answers.
  EXPECT_EQ(MountAs("ann").status, kFailure);
  Pass(1ms);
  EXPECT_EQ(MountAs("ann"), At(1));
}

TEST_F(Mounts, WhatACrashLeftBehindIsRemovedOrPassedOver) {
  std::filesystem::create_directories(directory + "/1/occupied");
  std::filesystem::create_directories(directory + "/2");
  // Directory 1 is occupied and is passed over; the empty 2 is used.
  EXPECT_EQ(MountAs("ann"), At(2));
  EXPECT_EQ(MountTable(*this, directory + "/absent").Mount({"//host/share", "cifs"}).status, kNotFound);
}

}  // namespace
}  // namespace orvik
