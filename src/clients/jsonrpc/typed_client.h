// The base of each service's typed client (clients/<service>/client.h): it
// holds the JSON-RPC client the typed calls go through. A typed client takes
// its constructor from here (using TypedClient::TypedClient).
#pragma once

#include <utility>

#include "clients/jsonrpc/client.h"

namespace qx::jsonrpc {

class TypedClient {
 public:
  explicit TypedClient(Client rpc) : rpc_(std::move(rpc)) {}

 protected:
  Client rpc_;
};

}  // namespace qx::jsonrpc
