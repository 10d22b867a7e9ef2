// Sample database-service records for tests, and a fake database service that
// answers lookups by the IDs and slugs in the request, the way the real one
// does, so pickers and reports over several warehouses can be exercised.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/jsonrpc_server.h"

namespace qx::fakes {

// A warehouse holding every kind of field: null and absent optionals, exact
// large integers and nested free-form values in its settings, a stored
// ciphertext, options, vacuum, advanced sync, QA tasks (one null) and a time
// with nanoseconds and an offset.
inline nlohmann::json richWarehouse() {
  return nlohmann::json::parse(R"({
    "id": "wh-rich",
    "version": 7,
    "databaseId": "db-redshift",
    "workspaceId": "ws-1",
    "projectOverrides": {
      "p-off": {"schemaName": "off_schema", "disabled": true, "environment": {"A": "1"},
                "experimental": {"x": [1, 2.5, "y"]}, "options": null},
      "p-on": {"schemaName": "on_schema", "disabled": false, "environment": null,
               "experimental": null, "options": {"deep": {"k": 9007199254740993}}}
    },
    "created": "2023-01-02T03:04:05.123456789+02:00",
    "createdBy": "ops@example.com",
    "updatedAt": "2024-05-01T10:00:00Z",
    "failCount": 3,
    "frequency": 3600,
    "customFrequency": true,
    "enabled": null,
    "settings": {
      "name": "Main <DW>",
      "ciphertext": "CIPHERTEXT-123",
      "encrypted": true,
      "host": "db.example.com",
      "port": 5439,
      "big": 18446744073709551615,
      "exact": 9007199254740993,
      "neg": -9223372036854775808,
      "ratio": 0.25,
      "million": 1000000,
      "nested": {"b": "x", "a": 1, "c": [true, null]},
      "list": [1, 2],
      "nothing": null
    },
    "options": {
      "enableDedupeWindow": true,
      "dedupeWindow": 259200,
      "disallowDirectAccess": true,
      "nestedObjects": true,
      "redshift_events_dist_keys": ["user_id", "event"],
      "redshift_events_sort_keys": ["received_at"],
      "varcharLimit": 65535,
      "maxConnections": 8
    },
    "vacuum": {
      "enabled": true,
      "interval": "weeks",
      "intervalCount": 2,
      "utcHour": 4,
      "timezone": "UTC",
      "lastRun": "2024-04-20T04:00:00Z",
      "lastRunARN": "arn:aws:ecs:us-east-1:1:task/vac-1",
      "command": "VACUUM FULL",
      "tableOverrides": {"events": {"disabled": true, "command": "VACUUM SORT ONLY"}, "users": {"disabled": false}}
    },
    "environment": {"LOADER_MEMORY": "4096"},
    "advancedSync": {"enabled": true, "times": {"15": true, "3": true, "x": true, "7": false}, "timezone": "UTC"},
    "qa": {"enabled": true, "tasks": {"t1": {"lastRunTime": "2024-04-01T00:00:00Z",
                                             "lastRunToTime": "2024-04-02T00:00:00.5Z"}, "t2": null}},
    "versionChannel": "beta",
    "versionTag": "v1.2.3",
    "warehouseVersion": 2,
    "stackName": null,
    "audienceApiKeys": ["key-1"],
    "audit": true,
    "ifUnmodifiedSince": "0001-01-01T00:00:00Z"
  })");
}

// The smallest warehouse a service sends: no options, vacuum or advanced
// sync, nothing optional set.
inline nlohmann::json plainWarehouse(const std::string& id, const std::string& databaseId, const std::string& name,
                                     nlohmann::json enabled) {
  nlohmann::json settings = nlohmann::json::object();
  if (!name.empty()) settings["name"] = name;
  return {{"id", id},
          {"version", nullptr},
          {"databaseId", databaseId},
          {"workspaceId", "ws-1"},
          {"projectOverrides", nullptr},
          {"created", "2024-01-01T00:00:00Z"},
          {"createdBy", ""},
          {"updatedAt", "0001-01-01T00:00:00Z"},
          {"frequency", nullptr},
          {"customFrequency", nullptr},
          {"enabled", enabled},
          {"settings", settings},
          {"vacuum", nullptr},
          {"environment", nullptr},
          {"warehouseVersion", 1},
          {"stackName", nullptr},
          {"audit", false},
          {"ifUnmodifiedSince", "0001-01-01T00:00:00Z"}};
}

inline nlohmann::json workspace(const std::string& id, const std::string& slug) {
  return {{"id", id}, {"slug", slug}, {"name", "Workspace " + slug}, {"created", "2020-01-01T00:00:00Z"}};
}

inline nlohmann::json project(const std::string& id, const std::string& slug) {
  return {{"id", id}, {"slug", slug}, {"workspaceId", "ws-1"}, {"created", "2020-01-01T00:00:00Z"}};
}

// The warehouse kinds by Database ID.
inline std::map<std::string, std::string> standardKinds() {
  return {{"db-redshift", "redshift"}, {"db-postgres", "postgres"}, {"db-bigquery", "bigquery"}};
}

// A text member of a request's params, or "" when missing or not text.
inline std::string paramText(const Request& r, const char* key) {
  if (!r.params.is_object()) return "";
  auto it = r.params.find(key);
  return it != r.params.end() && it->is_string() ? it->get<std::string>() : "";
}

// Serves "DatabaseSetting.GetOne" by "id", "DatabaseSetting.GetAll" by
// "workspaceId" (and "databaseId" when set), "Database.GetOne" by "id" or
// "slug" and "Workspace.GetOne" by "slug" or "id". Unknown keys answer the
// error "not found". These are standing answers: a test need not use them all.
inline void serveDatabase(JsonRpcServer& svc, std::vector<nlohmann::json> warehouses,
                          std::vector<nlohmann::json> workspaces = {workspace("ws-1", "acme")},
                          std::map<std::string, std::string> kinds = standardKinds()) {
  svc.serve("DatabaseSetting.GetOne", [warehouses](const Request& r) {
    for (const auto& w : warehouses)
      if (w.value("id", std::string()) == paramText(r, "id")) return Answer::result(w);
    return Answer::error("not found");
  });
  svc.serve("DatabaseSetting.GetAll", [warehouses](const Request& r) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& w : warehouses) {
      if (w.value("workspaceId", std::string()) != paramText(r, "workspaceId")) continue;
      if (paramText(r, "databaseId") != "" && w.value("databaseId", std::string()) != paramText(r, "databaseId"))
        continue;
      out.push_back(w);
    }
    return Answer::result(out);
  });
  svc.serve("Database.GetOne", [kinds](const Request& r) {
    for (const auto& [id, slug] : kinds)
      if (paramText(r, "id") == id || paramText(r, "slug") == slug)
        return Answer::result({{"id", id}, {"slug", slug}, {"name", slug}});
    return Answer::error("not found");
  });
  svc.serve("Workspace.GetOne", [workspaces](const Request& r) {
    for (const auto& w : workspaces)
      if ((paramText(r, "slug") != "" && w.value("slug", std::string()) == paramText(r, "slug")) ||
          (paramText(r, "id") != "" && w.value("id", std::string()) == paramText(r, "id")))
        return Answer::result(w);
    return Answer::error("not found");
  });
}

// Passwords that JSON writers spell differently from their raw bytes: a
// quote, HTML-sensitive characters, a backslash, a control and non-ASCII
// letters. Each holds "hunter", so a test can look for any leftover piece.
inline std::vector<std::string> awkwardPasswords() {
  return {"hunter\"2", "<hunter>&amp;2", "hunter\\2\\", "hunter\t2", "hunter\u00e4\u00df\u2603\u2028", "\"<&>hunter\\"};
}

// A database service that refuses "DatabaseSetting.Update" quoting the record
// in its error, in the spellings services use: the request body as sent, the
// parameters re-encoded without HTML escapes, and again with them (as Go's
// encoder writes < > &).
inline void refuseUpdateQuotingRecord(JsonRpcServer& svc) {
  svc.onHandler("DatabaseSetting.Update", [](const Request& r) {
    std::string plain = r.params.dump();
    std::string html;
    for (char c : plain) {
      if (c == '<') html += "\\u003c";
      else if (c == '>') html += "\\u003e";
      else if (c == '&') html += "\\u0026";
      else html += c;
    }
    return Answer::error("conflict: body " + r.body + " record " + plain + " go " + html);
  });
}

// The rich warehouse with that password (and a ciphertext holding it), served
// by a database service that refuses its update quoting the record.
inline void serveWarehouseRefusingUpdate(JsonRpcServer& svc, const std::string& password) {
  nlohmann::json record = richWarehouse();
  record["settings"]["password"] = password;
  record["settings"]["ciphertext"] = "CTX" + password;
  svc.onResult("DatabaseSetting.GetOne", record);
  refuseUpdateQuotingRecord(svc);
}

// A command's error after serveWarehouseRefusingUpdate: the command's words,
// then the refusal, with the password and its ciphertext shown nowhere but
// as "<REDACTED>".
inline void expectRefusalHidesPassword(const std::string& m, const std::string& start) {
  EXPECT_TRUE(m.starts_with(start + ": conflict: body {")) << m;
  EXPECT_EQ(m.find("hunter"), std::string::npos) << m;
  EXPECT_EQ(m.find("CTX"), std::string::npos) << m;
  EXPECT_NE(m.find(R"("password":"<REDACTED>")"), std::string::npos) << m;
}

}  // namespace qx::fakes
