/*
 * Forwards each task-runner call to the shared JSON-RPC caller: every method hands its request
 * record and the service method name to rpc_.callFor with the expected answer type and returns
 * that Result unchanged, adding no checks and no state of its own. The field tables the calls
 * encode and decode by are built at the end of this file through QX_WIRE_RECORD.
 */
#include "clients/taskrunner/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/taskrunner/fields.h"

namespace qx::taskrunner {

Result<InternalStateResponse> Client::GetInternalState(const InternalStateRequest& req) const {
  return rpc_.callFor<InternalStateResponse>("TaskRunner.GetInternalState", req);
}

Result<HistoryResponse> Client::History(const HistoryRequest& req) const {
  return rpc_.callFor<HistoryResponse>("TaskRunner.History", req);
}

// An empty group or type is left out of what is sent, per ListRequest's table.
Result<ListResponse> Client::List(const ListRequest& req) const { return rpc_.callFor<ListResponse>("TaskRunner.List", req); }

Result<ReplayResponse> Client::Replay(const ReplayRequest& req) const {
  return rpc_.callFor<ReplayResponse>("TaskRunner.Replay", req);
}

Result<RunResponse> Client::Run(const RunRequest& req) const { return rpc_.callFor<RunResponse>("TaskRunner.Run", req); }

Result<RunTimeResponse> Client::RunTime(const RunTimeRequest& req) const {
  return rpc_.callFor<RunTimeResponse>("TaskRunner.RunTime", req);
}

Result<StatusResponse> Client::Status(const StatusRequest& req) const {
  return rpc_.callFor<StatusResponse>("TaskRunner.Status", req);
}

Result<StopResponse> Client::Stop(const StopRequest& req) const { return rpc_.callFor<StopResponse>("TaskRunner.Stop", req); }

}  // namespace qx::taskrunner

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_TASKRUNNER(QX_WIRE_RECORD)
