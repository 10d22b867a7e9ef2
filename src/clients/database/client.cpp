#include "clients/database/client.h"

namespace qx::db {

Result<Setting> Client::DatabaseSettingGetOne(const Setting& params) const {
  return rpc_.callFor<Setting>("DatabaseSetting.GetOne", params);
}

Result<std::vector<Setting>> Client::DatabaseSettingGetAll(const Setting& params) const {
  return rpc_.callFor<std::vector<Setting>>("DatabaseSetting.GetAll", params);
}

Result<nlohmann::json> Client::DatabaseSettingUpdate(const Setting& record) const {
  return rpc_.callFor<nlohmann::json>("DatabaseSetting.Update", record);
}

Result<Database> Client::DatabaseGetOne(const Database& params) const {
  return rpc_.callFor<Database>("Database.GetOne", params);
}

Result<Workspace> Client::WorkspaceGetOne(const Workspace& params) const {
  return rpc_.callFor<Workspace>("Workspace.GetOne", params);
}

Result<Project> Client::ProjectGetOne(const Project& params) const {
  return rpc_.callFor<Project>("Project.GetOne", params);
}

Result<std::vector<Project>> Client::ProjectGetAllByWorkspace(const Project& params) const {
  return rpc_.callFor<std::vector<Project>>("Project.GetAllByWorkspace", params);
}

Result<Project> Client::ProjectCreate(const Project& project) const {
  return rpc_.callFor<Project>("Project.Create", project);
}

Result<nlohmann::json> Client::ProjectUpdate(const Project& project) const {
  return rpc_.callFor<nlohmann::json>("Project.Update", project);
}

Result<Source> Client::SourceGetOne(const Source& params) const {
  return rpc_.callFor<Source>("Source.GetOne", params);
}

}  // namespace qx::db
