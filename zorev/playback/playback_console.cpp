// The playback service on the debug console.

#include <fmt/core.h>

#include "zorev/common/mask.h"
#include "zorev/playback/playback_controller_impl.h"

namespace quarn {
namespace {

constexpr const char* kStateNames[] = {"NO_ENGINE", "IDLE", "PREPARING", "STARTED", "COMPLETED", "STOPPED"};

std::string dumpState(const PlaybackStatus& status, const ServerInfo& server) {
  std::string text =
      fmt::format("state               : {} \n", kStateNames[static_cast<int>(status.state())]);
  text += "server_url          : " + server.serverUrl + '\n';
  text += "oauth_server_url    : " + server.oauthServerUrl + '\n';
  return text + "player_state        : " + convertPlayerStateToString(status.playerState(), "UNKNOWN") +
         " \n";
}

std::string dumpServer(const ServerInfo& server) {
  std::string text = "contentServerInfo\n";
  text += "  server_url                  : " + server.serverUrl + '\n';
  text += "  authInfo\n";
  text += "    header_auth               : " + mask(server.headerAuth) + '\n';
  text += "    oauthServerInfo\n";
  text += "      server_url              : " + server.oauthServerUrl + '\n';
  text += "      authInfo\n";
  text += "        header_auth           : " + mask(server.oauthHeaderAuth) + '\n';
  text += "        oauthParameters\n";
  text += "          access_token        : " + mask(server.accessToken) + '\n';
  text += "          refresh_token       : " + mask(server.refreshToken) + '\n';
  text += "      httpHeaderFields        : ";
  for (const std::string& line : server.oauthHttpHeaderFields) text += maskHeaderLine(line) + ", ";
  text += "\n      formParameters\n";
  for (const auto& [name, value] : server.formParameters) {
    text += "        " + name + " : " + mask(value) + '\n';
  }
  text += "  httpHeaderFields\n";
  for (const std::string& line : server.httpHeaderFields) text += "    " + maskHeaderLine(line) + '\n';
  text += "  queryParameters\n";
  for (const auto& [name, value] : server.queryParameters) text += "    " + name + " : " + value + '\n';
  return text;
}

}  // namespace

std::string PlaybackControllerImpl::dump(const std::string& target) const {
  if (target.empty() || target == "state") return dumpState(status_, server_info_);
  if (target == "server") return dumpServer(server_info_);
  if (target == "config") return fmt::format("disableWebSecurity  : {:d}", config_.disableWebSecurity);
  return {};
}

std::string PlaybackControllerImpl::debug(const std::string& target, const std::vector<std::string>& params) {
  if (target != "servererr" && target != "playbackerr") return "Invalid target";
  return active_engine_ ? active_engine_->debug(params) : "Engine not found";
}

}  // namespace quarn
