#pragma once

// Logging in and out. Nothing here talks to the access point: a login stores its request and asks for the
// logout of whoever is there, and the module's pump sends the request once that is done.

#include <string_view>

#include "spotify/core/client_state.h"

namespace orvik::spotify {

// These need an initialised client, and leave counting against the rate limit to their callers.
kSpError client_login_password(std::string_view user, std::string_view password);
kSpError client_login_blob(std::string_view user, std::string_view blob, std::string_view login_id);
kSpError client_login_token(std::string_view token);
kSpError client_logout();

// An empty token type and "default" mean a credentials blob, which ZeroConf carries encrypted once more.
bool IsBlobTokenType(std::string_view token_type);
kSpError client_login_by_token_type(std::string_view user, std::string_view blob, std::string_view login_id,
                                    std::string_view token_type);

// Keeps what addUser handed over for the next module pass.
kSpError client_zeroconf_accept_credentials(std::string_view user, std::string_view blob,
                                            std::string_view client_key, std::string_view login_id,
                                            std::string_view token_type);

// The user's name as the service spells it; null when nobody is logged in or the welcome gave none.
const char* client_canonical_username_getter();

// Gives the integration a blob with which the session's user can log in again.
void client_send_new_credentials(const ClientSaved& saved);

}  // namespace orvik::spotify
