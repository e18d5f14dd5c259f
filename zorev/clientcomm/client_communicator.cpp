#include "zorev/clientcomm/client_communicator.h"

#include "zorev/clientcomm/client_communicator_impl.h"
#include "zorev/clientcomm/websocket_server_tls.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {

std::shared_ptr<ClientCommunicator> ClientCommunicator::getInstance() {
  return weakSingleton<ClientCommunicatorImpl>([] { return std::make_unique<WebsocketServerTls>(); });
}

}  // namespace quarn
