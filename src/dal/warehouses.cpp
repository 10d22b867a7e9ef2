#include "dal/warehouses.h"

#include "clients/ping/records.h"
#include "core/redact.h"

namespace qx::dal {

Result<db::Setting> GetWarehouse(const DAL& d, std::string_view warehouseID) {
  db::Setting params;
  params.ID = std::string(warehouseID);
  db::Setting result;
  if (auto r = d.DB.call("DatabaseSetting.GetOne", params, result); !r) return std::unexpected(r.error());
  return result;
}

std::vector<std::string> WarehouseSecrets(const db::Setting& record) {
  std::vector<std::string> out;
  if (!record.Settings.is_object()) return out;
  for (const char* key : {"password", "ciphertext"}) {
    auto it = record.Settings.find(key);
    if (it != record.Settings.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out.push_back(it->get<std::string>());
  }
  return out;
}

Result<void> UpdateWarehouse(const DAL& d, db::Setting& record, const std::vector<std::string>& formerSecrets) {
  if (!record.UpdatedAt.isZero()) record.IfUnmodifiedSince = record.UpdatedAt;
  // The service answers with the stored record; only the error matters here,
  // so the answer is taken as any JSON and dropped.
  nlohmann::json discarded;
  auto r = d.DB.call("DatabaseSetting.Update", record, discarded);
  if (r) return r;
  std::vector<std::string> secrets = WarehouseSecrets(record);
  secrets.insert(secrets.end(), formerSecrets.begin(), formerSecrets.end());
  return fail(RedactSecrets(std::move(r.error().message), secrets));
}

Result<std::string> GetWarehouseKind(const DAL& d, std::string_view warehouseID) {
  auto warehouse = GetWarehouse(d, warehouseID);
  if (!warehouse) return failWrap("failed to get database settings from mongo", warehouse.error());
  db::Database params;
  params.ID = warehouse->DatabaseID;
  db::Database kind;
  if (auto r = d.DB.call("Database.GetOne", params, kind); !r)
    return failWrap("failed to get database metadata from mongo", r.error());
  return kind.Slug;
}

Result<std::string> GetDatabaseID(const DAL& d, std::string_view kindSlug) {
  db::Database params;
  params.Slug = std::string(kindSlug);
  db::Database kind;
  if (auto r = d.DB.call("Database.GetOne", params, kind); !r)
    return failWrap("failed to get database metadata from mongo", r.error());
  return kind.ID;
}

Result<std::vector<db::Setting>> GetWorkspaceWarehouses(const DAL& d, std::string_view workspaceID,
                                                        std::string_view kind) {
  db::Setting params;
  params.WorkspaceID = std::string(workspaceID);
  if (!kind.empty()) {
    auto id = GetDatabaseID(d, kind);
    if (!id) return std::unexpected(id.error());
    params.DatabaseID = std::move(*id);
  }
  std::vector<db::Setting> result;
  if (auto r = d.DB.call("DatabaseSetting.GetAll", params, result); !r) return std::unexpected(r.error());
  return result;
}

Result<void> PingWarehouse(const DAL& d, std::string_view warehouseID) {
  ping::PingInput params;
  params.WarehouseID = std::string(warehouseID);
  ping::PingOutput result;
  if (auto r = d.Ping.call("Warehouse.Ping", params, result); !r) return r;
  // The reasons decide; "ok" is not consulted, so an answer without either
  // reason is a success.
  if (!result.CustomerError.empty()) return fail(result.CustomerError);
  if (!result.Error.empty()) return fail(result.Error);
  return {};
}

}  // namespace qx::dal
