#pragma once

#include <vector>

#include "sources/bluetooth/remote_control.h"
#include "sources/bluetooth/transport_table.h"

namespace orvik::bluetooth {

// Routes BlueZ's signals about transports and media players for as long as the result is kept.
[[nodiscard]] std::vector<BusSubscription> SubscribeToBluez(GDBusConnection* connection,
                                                            TransportTable& transports,
                                                            RemoteControl& remote);

}  // namespace orvik::bluetooth
