// Typed call of the ping service's one method, "Warehouse.Ping".
#pragma once

#include "clients/jsonrpc/typed_client.h"
#include "clients/ping/records.h"
#include "core/result.h"

namespace qx::ping {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<PingOutput> warehousePing(const PingInput& input) const;
};

}  // namespace qx::ping
