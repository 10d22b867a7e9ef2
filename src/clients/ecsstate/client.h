// Typed calls of the ECS-state service's task methods: "Tasks.Get" and
// "Tasks.List".
#pragma once

#include "clients/ecsstate/records.h"
#include "clients/jsonrpc/typed_client.h"
#include "core/result.h"

namespace qx::ecsstate {

class Tasks : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<GetResult> Get(const GetParams& params) const;
  Result<ListResult> List(const ListParams& params) const;
};

}  // namespace qx::ecsstate
