#include "clients/qa/client.h"

namespace qx::qa {
namespace {

template <class Resp, class Args>
Result<Resp> call(const jsonrpc::Client& rpc, std::string_view method, const Args& args) {
  Resp resp;
  if (auto r = rpc.call(method, args, resp); !r) return std::unexpected(std::move(r.error()));
  return resp;
}

}  // namespace

Result<CompleteResp> Client::Complete(const CompleteArgs& args) const {
  return call<CompleteResp>(rpc_, "QA.Complete", args);
}

Result<RunResp> Client::Run(const RunArgs& args) const { return call<RunResp>(rpc_, "QA.Run", args); }

Result<StatusResp> Client::Status(const StatusArgs& args) const { return call<StatusResp>(rpc_, "QA.Status", args); }

Result<UpdateTraceResp> Client::UpdateTrace(const UpdateTraceArgs& args) const {
  return call<UpdateTraceResp>(rpc_, "QA.UpdateTrace", args);
}

}  // namespace qx::qa
