/*
 * Implements each typed database-service call by passing rpc_.callFor the method name, written as
 * "Record.Method", together with the record. The template argument names the type the answer is
 * returned as. Each method returns callFor's Result as it is, errors included. fields.h is
 * included because this file builds the codec tables for every record in the list at its end.
 */
#include "clients/database/client.h"

#include "clients/database/fields.h"
#include "clients/jsonrpc/call.h"

namespace qx::db {

Result<Setting> Client::databaseSettingGetOne(const Setting& params) const {
  return rpc_.callFor<Setting>("DatabaseSetting.GetOne", params);
}

Result<std::vector<Setting>> Client::databaseSettingGetAll(const Setting& params) const {
  return rpc_.callFor<std::vector<Setting>>("DatabaseSetting.GetAll", params);
}

Result<wire::JsonValue> Client::databaseSettingUpdate(const Setting& record) const {
  return rpc_.callFor<wire::JsonValue>("DatabaseSetting.Update", record);
}

Result<Database> Client::databaseGetOne(const Database& params) const {
  return rpc_.callFor<Database>("Database.GetOne", params);
}

Result<Workspace> Client::workspaceGetOne(const Workspace& params) const {
  return rpc_.callFor<Workspace>("Workspace.GetOne", params);
}

Result<Project> Client::projectGetOne(const Project& params) const {
  return rpc_.callFor<Project>("Project.GetOne", params);
}

Result<std::vector<Project>> Client::projectGetAllByWorkspace(const Project& params) const {
  return rpc_.callFor<std::vector<Project>>("Project.GetAllByWorkspace", params);
}

// Create answers with a typed Project, while projectUpdate takes its answer as plain JSON.
Result<Project> Client::projectCreate(const Project& project) const {
  return rpc_.callFor<Project>("Project.Create", project);
}

Result<wire::JsonValue> Client::projectUpdate(const Project& project) const {
  return rpc_.callFor<wire::JsonValue>("Project.Update", project);
}

Result<Source> Client::sourceGetOne(const Source& params) const {
  return rpc_.callFor<Source>("Source.GetOne", params);
}

}  // namespace qx::db

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_DATABASE(QX_WIRE_RECORD)
