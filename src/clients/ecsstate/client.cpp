#include "clients/ecsstate/client.h"

namespace qx::ecsstate {

Result<GetResult> Tasks::Get(const GetParams& params) const {
  GetResult res;
  if (auto r = rpc_.call("Tasks.Get", params, res); !r) return std::unexpected(std::move(r.error()));
  return res;
}

Result<ListResult> Tasks::List(const ListParams& params) const {
  ListResult res;
  if (auto r = rpc_.call("Tasks.List", params, res); !r) return std::unexpected(std::move(r.error()));
  return res;
}

}  // namespace qx::ecsstate
