// Typed calls of the database service: one method per service method, each
// sending its parameter record and returning the answer record. The method
// names join the service's record name and its method ("DatabaseSetting" and
// "GetOne" give DatabaseSettingGetOne for "DatabaseSetting.GetOne").
// Lookups send a record with only their keys set.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "clients/database/records.h"
#include "clients/jsonrpc/typed_client.h"
#include "core/result.h"

namespace qx::db {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<Setting> DatabaseSettingGetOne(const Setting& params) const;
  Result<std::vector<Setting>> DatabaseSettingGetAll(const Setting& params) const;
  // The service answers with the stored record, taken as any JSON.
  Result<nlohmann::json> DatabaseSettingUpdate(const Setting& record) const;

  Result<Database> DatabaseGetOne(const Database& params) const;

  Result<Workspace> WorkspaceGetOne(const Workspace& params) const;

  Result<Project> ProjectGetOne(const Project& params) const;
  Result<std::vector<Project>> ProjectGetAllByWorkspace(const Project& params) const;
  Result<Project> ProjectCreate(const Project& project) const;
  // The service answers with the stored record, taken as any JSON.
  Result<nlohmann::json> ProjectUpdate(const Project& project) const;

  Result<Source> SourceGetOne(const Source& params) const;
};

}  // namespace qx::db
