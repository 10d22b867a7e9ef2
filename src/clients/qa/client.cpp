#include "clients/qa/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/qa/fields.h"

namespace qx::qa {
Result<CompleteResp> Client::Complete(const CompleteArgs& args) const {
  return rpc_.callFor<CompleteResp>("QA.Complete", args);
}

Result<RunResp> Client::Run(const RunArgs& args) const { return rpc_.callFor<RunResp>("QA.Run", args); }

Result<StatusResp> Client::Status(const StatusArgs& args) const { return rpc_.callFor<StatusResp>("QA.Status", args); }

Result<UpdateTraceResp> Client::UpdateTrace(const UpdateTraceArgs& args) const {
  return rpc_.callFor<UpdateTraceResp>("QA.UpdateTrace", args);
}

}  // namespace qx::qa

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_QA(QX_WIRE_RECORD)
