#include "airplay/support/system/paths.h"

#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "airplay/support/text/cursor.h"
#include "utility/c_ptr.h"

namespace airplay {
namespace {

constexpr size_t kMaxPathLength = 4095;

// `lookUp` is getpwuid_r or getpwnam_r.
template <typename LookUp, typename Key>
std::optional<std::string> HomeOf(LookUp lookUp, Key key) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(suggested > 0 ? suggested : 4096);
  passwd entry{};
  passwd* found = nullptr;
  if (lookUp(key, &entry, scratch.data(), scratch.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  return found->pw_dir;
}

std::optional<std::string> HomeVariable() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

OSStatus MakeDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return kNoErr;
  const OSStatus failure = errno != 0 ? errno : -1;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return failure;
  return S_ISDIR(info.st_mode) ? kNoErr : OSStatus{ENOTDIR};
}

}  // namespace

std::string GetHomePath() {
  if (auto home = HomeOf(getpwuid_r, getuid())) return *home;
  return HomeVariable().value_or(getuid() == 0 ? "/root" : ".");
}

OSStatus mkpath(std::string_view text, mode_t mode, mode_t directoryMode) {
  std::string path(text.substr(0, kMaxPathLength));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (size_t slash = path.find('/', 1); slash != path.npos; slash = path.find('/', slash + 1)) {
    AP_RETURN_IF_ERROR(MakeDirectory(path.substr(0, slash), directoryMode));
  }
  AP_RETURN_IF_ERROR(MakeDirectory(path, mode));
  return mode <= 0777 || chmod(path.c_str(), mode) == 0 ? kNoErr : ErrnoStatus();
}

std::string NormalizePath(std::string_view text, uint32_t flags) {
  text = text.substr(0, kMaxPathLength);
  std::string path(text);
  if (!(flags & kNormalizePathDontExpandTilde) && TakeChar(text, '~')) {
    const std::string user(TakeUntil(text, "/"));
    if (auto home = user.empty() ? HomeVariable() : HomeOf(getpwnam_r, user.c_str()))
      path = home->append(text);
  }
  if (flags & kNormalizePathDontResolve) return path;
  const orvik::CPtr<char, free> resolved(realpath(path.c_str(), nullptr));
  return resolved ? resolved.get() : path;
}

OSStatus RemovePath(const std::string& path) {
  constexpr int kOpenDirectories = 64;
  const auto removeOne = [](const char* entry, const struct stat*, int, FTW*) { return std::remove(entry); };
  return nftw(path.c_str(), removeOne, kOpenDirectories, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0
             ? kNoErr
             : ErrnoStatus();
}

void ShiftNumberedFiles(const std::string& base, int count) {
  const auto name = [&](int number) { return number == 0 ? base : base + "." + std::to_string(number); };
  if (count > 1) std::remove(name(count - 1).c_str());
  for (int number = count - 2; number >= 0; --number)
    std::rename(name(number).c_str(), name(number + 1).c_str());
}

OSStatus RollLogFiles(FILE** file, std::string_view endMessage, const std::string& base, int count) {
  if (file && *file) {
    if (!endMessage.empty()) fwrite(endMessage.data(), endMessage.size(), 1, *file);
    fclose(*file);
  }
  ShiftNumberedFiles(base, count);
  if (!file) return kNoErr;
  *file = fopen(base.c_str(), "we");
  return *file ? kNoErr : ErrnoStatus();
}

}  // namespace airplay
