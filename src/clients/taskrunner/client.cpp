#include "clients/taskrunner/client.h"

namespace qx::taskrunner {

Result<InternalStateResponse> Client::GetInternalState(const InternalStateRequest& req) const {
  return call<InternalStateResponse>("TaskRunner.GetInternalState", req);
}

Result<HistoryResponse> Client::History(const HistoryRequest& req) const {
  return call<HistoryResponse>("TaskRunner.History", req);
}

Result<ListResponse> Client::List(const ListRequest& req) const { return call<ListResponse>("TaskRunner.List", req); }

Result<ReplayResponse> Client::Replay(const ReplayRequest& req) const {
  return call<ReplayResponse>("TaskRunner.Replay", req);
}

Result<RunResponse> Client::Run(const RunRequest& req) const { return call<RunResponse>("TaskRunner.Run", req); }

Result<RunTimeResponse> Client::RunTime(const RunTimeRequest& req) const {
  return call<RunTimeResponse>("TaskRunner.RunTime", req);
}

Result<StatusResponse> Client::Status(const StatusRequest& req) const {
  return call<StatusResponse>("TaskRunner.Status", req);
}

Result<StopResponse> Client::Stop(const StopRequest& req) const { return call<StopResponse>("TaskRunner.Stop", req); }

}  // namespace qx::taskrunner
