#include "clients/ecsstate/client.h"

#include "clients/ecsstate/fields.h"
#include "clients/jsonrpc/call.h"

namespace qx::ecsstate {

Result<GetResult> Tasks::Get(const GetParams& params) const { return rpc_.callFor<GetResult>("Tasks.Get", params); }

Result<ListResult> Tasks::List(const ListParams& params) const {
  return rpc_.callFor<ListResult>("Tasks.List", params);
}

}  // namespace qx::ecsstate

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_ECSSTATE(QX_WIRE_RECORD)
