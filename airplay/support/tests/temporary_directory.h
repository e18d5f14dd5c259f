#pragma once

#include <filesystem>
#include <string>

#include "airplay/support/system/paths.h"

namespace airplay {

// A directory that goes with the test.
struct TemporaryDirectory {
  TemporaryDirectory() {
    if (!mkdtemp(path.data())) std::abort();
  }
  ~TemporaryDirectory() { RemovePath(path); }

  std::string path = std::filesystem::temp_directory_path() / "airplay-test-XXXXXX";
};

}  // namespace airplay
