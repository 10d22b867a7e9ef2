// The schemas export and import as separate processes over real standard
// streams: the exported CSV, with the picker on standard error, imports back
// without changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "e2e/process.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::e2e {
namespace {

using nlohmann::json;

TEST(SchemasEndToEnd, ExportedFileImportsWithoutChanges) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "main", true),
                             fakes::plainWarehouse("w2", "db-postgres", "spare", true)});
  svc.onResult("Project.GetAllByWorkspace", json::array({fakes::project("p1", "web-app")}));
  svc.onResult("Project.GetOne", fakes::project("p1", "web-app"));
  const json pages = {{"project_id", "p1"},
                      {"source", "web"},
                      {"collection", "pages"},
                      {"warehouse_id", "w1"},
                      {"enabled", true},
                      {"created_at", "2023-06-01T12:00:00Z"},
                      {"properties",
                       {{"a,b", {{"enabled", false}, {"type", "int"}, {"last_seen_at", "2024-05-01T10:00:00Z"}}},
                        {" url", {{"enabled", true}, {"type", "varchar"}, {"last_seen_at", "2024-05-01T10:00:00Z"}}}}}};
  svc.onResult("Schema.Get", json::array({pages}));
  const auto env = testEnvironment({{"SCHEMA_SERVICE_ADDR", svc.url()}, {"DB_SERVICE_ADDR", svc.url()}});

  auto exported = runProcess({"schemas", "export", "-W", "acme"}, env, "0\n");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out,
            "project_id,project_slug,source,collection,warehouse_id,property,enabled,type,created_at,last_seen_at\n"
            "p1,web-app,web,pages,w1,,true,,2023-06-01T12:00:00Z,\n"
            "p1,web-app,web,pages,w1,\" url\",true,varchar,0001-01-01T00:00:00Z,2024-05-01T10:00:00Z\n"
            "p1,web-app,web,pages,w1,\"a,b\",false,int,0001-01-01T00:00:00Z,2024-05-01T10:00:00Z\n");
  EXPECT_NE(exported.err.find("[?] Pick a warehouse: "), std::string::npos);

  auto imported = runProcess({"schemas", "import", "--dry-run=false"}, env, exported.out);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "no schema changes needed\n");
  EXPECT_EQ(svc.callCount("Schema.Property") + svc.callCount("Schema.Toggle"), 0u);
}

}  // namespace
}  // namespace qx::e2e
