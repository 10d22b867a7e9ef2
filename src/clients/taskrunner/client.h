// Typed calls of the task-runner service: one method per service method,
// each sending its request record and returning the answer record. The
// service method is "TaskRunner." followed by the method's name.
#pragma once

#include "clients/jsonrpc/typed_client.h"
#include "clients/taskrunner/records.h"
#include "core/result.h"

namespace qx::taskrunner {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<InternalStateResponse> GetInternalState(const InternalStateRequest& req) const;
  Result<HistoryResponse> History(const HistoryRequest& req) const;
  Result<ListResponse> List(const ListRequest& req) const;
  Result<ReplayResponse> Replay(const ReplayRequest& req) const;
  Result<RunResponse> Run(const RunRequest& req) const;
  Result<RunTimeResponse> RunTime(const RunTimeRequest& req) const;
  Result<StatusResponse> Status(const StatusRequest& req) const;
  Result<StopResponse> Stop(const StopRequest& req) const;
};

}  // namespace qx::taskrunner
