#include "spotify/core/connection_status.h"

#include "spotify/core/log.h"

namespace orvik::spotify {

void connstat_log(ConnectionStatus word) {
  SP_LOG(kLogInfo, "Connectivity: %d Connected: %d Error: %d", connstat_connectivity(word),
         connstat_is_connected(word), connstat_error(word));
}

}  // namespace orvik::spotify
