#include "action/mount_data.h"

namespace orvik {
namespace {

size_t EndOfOption(std::string_view data) {
  size_t end = data.find(',');
  while (end != std::string_view::npos && data.substr(end).starts_with(",,")) end = data.find(',', end + 2);
  return std::min(end, data.size());
}

}  // namespace

std::optional<std::string> BuildMountData(const MountRequest& request) {
  if (request.username.find(',') != std::string::npos) return std::nullopt;
  std::string data = "iocharset=utf8";
  if (!request.options.empty()) data += "," + request.options;
  if (request.username.empty()) return data;

  data += ",user=" + request.username + ",pass=";
  for (const char c : request.password) data.append(c == ',' ? 2 : 1, c);
  return data;
}

std::string HidePasswords(std::string_view mount_data) {
  // After any comma, even a doubled one: a stray comma in the caller's options must not uncover a password.
  constexpr std::string_view kPasswordStart = ",pass";
  std::string shown;
  for (size_t start; (start = mount_data.find(kPasswordStart)) != std::string_view::npos;) {
    const size_t name_end = mount_data.find_first_of("=,", start + 1);
    if (name_end == std::string_view::npos) break;
    const bool has_value = mount_data[name_end] == '=';
    const size_t kept = has_value ? name_end + 1 : name_end;
    shown += mount_data.substr(0, kept);
    mount_data.remove_prefix(kept);
    if (has_value) mount_data.remove_prefix(EndOfOption(mount_data));
  }
  return shown.append(mount_data);
}

}  // namespace orvik
