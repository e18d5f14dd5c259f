#pragma once

// The texts that the ZeroConf endpoint reads and writes.

#include <optional>
#include <string>
#include <string_view>

#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// The values of addUser, URL-decoded.
struct AddUserForm {
  std::string user_name;
  std::string blob;
  std::string client_key;
  std::string login_id;
  std::string token_type;
};

// None when userName, blob or clientKey is absent; being empty is not being absent.
std::optional<AddUserForm> ParseAddUserForm(std::string_view body);

std::string StatusJson(int status, std::string_view status_string, int spotify_error = 0);
std::string GetInfoJson(const SpZeroConfVars& vars, std::string_view brand, std::string_view model);

}  // namespace orvik::spotify
