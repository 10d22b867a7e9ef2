// Typed calls of the ECS-state service's task methods: "Tasks.Get" and
// "Tasks.List".
#pragma once

#include "clients/ecsstate/records.h"
#include "clients/jsonrpc/client.h"
#include "core/result.h"

namespace qx::ecsstate {

class Tasks {
 public:
  explicit Tasks(jsonrpc::Client rpc) : rpc_(std::move(rpc)) {}

  Result<GetResult> Get(const GetParams& params) const;
  Result<ListResult> List(const ListParams& params) const;

 private:
  jsonrpc::Client rpc_;
};

}  // namespace qx::ecsstate
