#include "clients/syncreport/client.h"

#include "clients/jsonrpc/call.h"
#include "clients/syncreport/fields.h"

#include <fmt/format.h>

namespace qx::syncreport {

std::string kindID(std::string_view kind, std::string_view warehouseID) {
  return fmt::format("{}::{}", kind, warehouseID);
}

Result<Run> Client::getLastRun(const LastRunParams& params) const {
  return rpc_.callFor<Run>("Connector.GetLastRun", params);
}

Result<Run> Client::getLastSuccessRun(const LastRunParams& params) const {
  return rpc_.callFor<Run>("Connector.GetLastSuccessRun", params);
}

Result<std::vector<Run>> Client::getRunsPage(const RunsPageParams& params) const {
  return rpc_.callFor<std::vector<Run>>("Connector.GetRunsPage", params);
}

}  // namespace qx::syncreport

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_SYNCREPORT(QX_WIRE_RECORD)
