#include "clients/ping/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/ping/fields.h"

namespace qx::ping {

Result<PingOutput> Client::warehousePing(const PingInput& input) const {
  return rpc_.callFor<PingOutput>("Warehouse.Ping", input);
}

}  // namespace qx::ping
