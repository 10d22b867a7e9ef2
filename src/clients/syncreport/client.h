// Typed calls of the sync-report service's run methods: one method per
// service method, "Connector." followed by the method's name.
#pragma once

#include <vector>

#include "clients/jsonrpc/typed_client.h"
#include "clients/syncreport/records.h"
#include "core/result.h"

namespace qx::syncreport {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<Run> getLastRun(const LastRunParams& params) const;
  Result<Run> getLastSuccessRun(const LastRunParams& params) const;
  Result<std::vector<Run>> getRunsPage(const RunsPageParams& params) const;
};

}  // namespace qx::syncreport
