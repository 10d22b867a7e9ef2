// The QA service's client: its four methods over the JSON-RPC transport.
#pragma once

#include "clients/jsonrpc/typed_client.h"
#include "clients/qa/records.h"
#include "core/result.h"

namespace qx::qa {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  // "QA.Complete": records a QA run's results (called by the QA task).
  Result<CompleteResp> Complete(const CompleteArgs& args) const;
  // "QA.Run": starts a QA run and returns its ID.
  Result<RunResp> Run(const RunArgs& args) const;
  // "QA.Status": the state and outcome of one QA run.
  Result<StatusResp> Status(const StatusArgs& args) const;
  // "QA.UpdateTrace": pairs a QA run with its sync run groups (called by the QA task).
  Result<UpdateTraceResp> UpdateTrace(const UpdateTraceArgs& args) const;

};

}  // namespace qx::qa
