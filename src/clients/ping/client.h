// Typed call of the ping service's one method, "Warehouse.Ping".
#pragma once

#include "clients/jsonrpc/client.h"
#include "clients/ping/records.h"
#include "core/result.h"

namespace qx::ping {

class Client {
 public:
  explicit Client(jsonrpc::Client rpc) : rpc_(std::move(rpc)) {}

  Result<PingOutput> WarehousePing(const PingInput& input) const;

 private:
  jsonrpc::Client rpc_;
};

}  // namespace qx::ping
