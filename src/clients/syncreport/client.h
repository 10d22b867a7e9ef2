// Typed calls of the sync-report service's run methods: one method per
// service method, "Connector." followed by the method's name.
#pragma once

#include <vector>

#include "clients/jsonrpc/client.h"
#include "clients/syncreport/records.h"
#include "core/result.h"

namespace qx::syncreport {

class Client {
 public:
  explicit Client(jsonrpc::Client rpc) : rpc_(std::move(rpc)) {}

  Result<Run> GetLastRun(const LastRunParams& params) const;
  Result<Run> GetLastSuccessRun(const LastRunParams& params) const;
  Result<std::vector<Run>> GetRunsPage(const RunsPageParams& params) const;

 private:
  jsonrpc::Client rpc_;
};

}  // namespace qx::syncreport
