#include "clients/ping/client.h"

namespace qx::ping {

Result<PingOutput> Client::warehousePing(const PingInput& input) const {
  return rpc_.callFor<PingOutput>("Warehouse.Ping", input);
}

}  // namespace qx::ping
