#include "clients/ecsstate/client.h"

#include "clients/ecsstate/fields.h"
#include "clients/jsonrpc/call.h"

namespace qx::ecsstate {

Result<GetResult> Tasks::Get(const GetParams& params) const { return rpc_.callFor<GetResult>("Tasks.Get", params); }

Result<ListResult> Tasks::List(const ListParams& params) const {
  return rpc_.callFor<ListResult>("Tasks.List", params);
}

}  // namespace qx::ecsstate
