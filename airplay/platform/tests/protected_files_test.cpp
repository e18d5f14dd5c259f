#include "airplay/platform/protected_files.h"

#include <gcrypt.h>

#include "airplay/platform/tests/temporary_directory.h"
#include "utility/file.h"

namespace airplay {
namespace {

namespace fs = std::filesystem;
using orvik::Bytes;

class ProtectedFilesTest : public TestWithDirectory {
 protected:
  static void SetUpTestSuite() { gcry_check_version(nullptr); }
  ProtectedFiles Files(const char* identity = "device") const { return {directory_, identity}; }
};

TEST_F(ProtectedFilesTest, ReadsAFileThatAnotherImplementationOfTheFormatWrote) {
  const auto write = [this](const char* name, const char* hex) {
    orvik::ReplaceFile(directory_ + name, orvik::FromHex(hex).value(), 0600);
  };
  write("/hi_password", "29bfa28a7061eb43969307689db5c6de690c38b14f34a5878869f97e16f11797");
  write("/hi_password.st", "000102030405060708090a0b0c0d0e0f");
  write("/hi_password.iv", "101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(orvik::AsText(orvik_get_password(Files()).value()), "hello");
  EXPECT_EQ(orvik_get_password(Files("another device")), std::nullopt);
}

TEST_F(ProtectedFilesTest, RoundTripsEverySizeUpToItsLimit) {
  for (const size_t size : {0, 15, 16, 1 << 20}) {
    const Bytes data(size, 0x5A);
    EXPECT_TRUE(orvik_set_home_integration_data(Files(), data));
    EXPECT_EQ(orvik_get_home_integration_data(Files()), data);
  }
  EXPECT_FALSE(orvik_set_home_integration_data(Files(), Bytes((1 << 20) + 1)));
}

TEST_F(ProtectedFilesTest, RefusesDamagedFiles) {
  for (const auto& [name, size] : {std::pair("/hi_group_uuid", 31),
                                   {"/hi_group_uuid.iv", 15},
                                   {"/hi_group_uuid.iv", 17},
                                   {"/hi_group_uuid.st", 0}}) {
    ASSERT_TRUE(orvik_set_group_uuid(Files(), "group"));
    fs::resize_file(directory_ + name, size);
    EXPECT_EQ(orvik_get_group_uuid(Files()), std::nullopt) << name;
  }
}

TEST_F(ProtectedFilesTest, AFailedWriteLeavesNothingBehind) {
  fs::create_directory(directory_ + "/hi_password.iv");
  EXPECT_FALSE(orvik_set_password(Files(), "hello"));
  EXPECT_FALSE(fs::exists(directory_ + "/hi_password") || fs::exists(directory_ + "/hi_password.st"));
}

}  // namespace
}  // namespace airplay
