#include "clients/ping/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/ping/fields.h"

namespace qx::ping {

Result<PingOutput> Client::warehousePing(const PingInput& input) const {
  return rpc_.callFor<PingOutput>("Warehouse.Ping", input);
}

}  // namespace qx::ping

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_PING(QX_WIRE_RECORD)
