// Typed calls of the database service: one method per service method, each
// sending its parameter record and returning the answer record. The method
// names join the service's record name and its method ("DatabaseSetting" and
// "GetOne" give databaseSettingGetOne for "DatabaseSetting.GetOne").
// Lookups send a record with only their keys set.
#pragma once

#include <vector>

#include "clients/database/records.h"
#include "clients/jsonrpc/typed_client.h"
#include "core/result.h"
#include "wire/value.h"

namespace qx::db {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  Result<Setting> databaseSettingGetOne(const Setting& params) const;
  Result<std::vector<Setting>> databaseSettingGetAll(const Setting& params) const;
  // The service answers with the stored record, taken as any JSON.
  Result<wire::JsonValue> databaseSettingUpdate(const Setting& record) const;

  Result<Database> databaseGetOne(const Database& params) const;

  Result<Workspace> workspaceGetOne(const Workspace& params) const;

  Result<Project> projectGetOne(const Project& params) const;
  Result<std::vector<Project>> projectGetAllByWorkspace(const Project& params) const;
  Result<Project> projectCreate(const Project& project) const;
  // The service answers with the stored record, taken as any JSON.
  Result<wire::JsonValue> projectUpdate(const Project& project) const;

  Result<Source> sourceGetOne(const Source& params) const;
};

}  // namespace qx::db
