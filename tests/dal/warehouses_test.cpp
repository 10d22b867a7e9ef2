/*
 * Tests the warehouse, project, source and workspace lookups and updates of the data layer against
 * a fake JSON-RPC server. Each test scripts answers per method, builds a data layer aimed at the
 * server's URL, calls one dal function and then checks both its result and the params the server
 * recorded. Answers scripted for one method are consumed in the order they were added, and
 * allowUnused lets a scripted answer stay unasked. Case tables build a fresh server for each case,
 * so request indexes start at zero each time.
 */
#include "dal/warehouses.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dal/projects.h"
#include "dal/workspaces.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using nlohmann::json;

// The read, write back cycle every warehouse change makes: whatever the
// command did not touch goes back exactly as the service sent it.
TEST(Warehouses, ReadWrittenBackKeepsEveryMember) {
  // The rich fixture, and a plain one whose "options" is absent and "enabled" is null, so absence
  // and null both have to survive the round trip.
  const json cases[] = {
      fakes::richWarehouse(),
      fakes::plainWarehouse("w1", "db-postgres", "plain", nullptr),  // "options" absent, "enabled" null
  };
  for (const auto& original : cases) {
    fakes::JsonRpcServer svc;
    svc.onResult("DatabaseSetting.GetOne", original);
    // The update's answer only has to succeed; what the test checks is the request the update
    // sent.
    svc.onResult("DatabaseSetting.Update", original);
    auto d = fakes::makeDal(svc.url());

    auto w = dal::GetWarehouse(*d, original["id"].get<std::string>());
    ASSERT_TRUE(w) << w.error().message;
    ASSERT_TRUE(dal::UpdateWarehouse(*d, *w));

    const auto sent = svc.requests("DatabaseSetting.Update").at(0).params;
    ASSERT_TRUE(sent.is_object());
    // Every member the service sent has to come back under the same key.
    for (const auto& [key, value] : original.items()) {
      ASSERT_TRUE(sent.contains(key)) << "missing " << key;
      // The precondition is the one member the update sets.
      const json want =
          key == "ifUnmodifiedSince" && original["updatedAt"] != "0001-01-01T00:00:00Z" ? original["updatedAt"] : value;
      // Compared as text, so 9007199254740993 turned into a float would show.
      EXPECT_EQ(sent[key].dump(), want.dump()) << "member " << key;
    }
    // The reverse check. With the loop above, the sent object has exactly the original's keys, no
    // more and no fewer.
    for (const auto& [key, value] : sent.items()) EXPECT_TRUE(original.contains(key)) << "extra member " << key;
  }
}

TEST(Warehouses, UpdateSetsPreconditionFromUpdatedAt) {
  struct Case {
    std::string updatedAt;
    std::string ifUnmodifiedSince;
    std::string wantSent;
  };
  // When updatedAt is non-zero it replaces the precondition: in case two, 2020 becomes 2024. When
  // updatedAt is the zero time, the precondition stays as set: in case three, 2021. Zero and zero
  // sends zero.
  const Case cases[] = {
      {"2024-05-01T10:00:00.25+02:00", "0001-01-01T00:00:00Z", "2024-05-01T10:00:00.25+02:00"},
      {"2024-05-01T10:00:00Z", "2020-01-01T00:00:00Z", "2024-05-01T10:00:00Z"},
      {"0001-01-01T00:00:00Z", "2021-06-01T00:00:00Z", "2021-06-01T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.onResult("DatabaseSetting.Update", json::object());
    auto d = fakes::makeDal(svc.url());
    db::Setting w;
    w.ID = "w1";
    w.UpdatedAt = *parseRFC3339(c.updatedAt);
    w.IfUnmodifiedSince = *parseRFC3339(c.ifUnmodifiedSince);
    ASSERT_TRUE(dal::UpdateWarehouse(*d, w));
    const auto sent = svc.requests("DatabaseSetting.Update").at(0).params;
    // Case one shows that the fractional seconds and the +02:00 offset go out as given, not
    // converted to UTC.
    EXPECT_EQ(sent["ifUnmodifiedSince"], c.wantSent) << c.updatedAt;
    // updatedAt itself is sent back unchanged in every case.
    EXPECT_EQ(sent["updatedAt"], c.updatedAt);
  }

  fakes::JsonRpcServer refused;
  refused.onError("DatabaseSetting.Update", "record was modified");
  auto d = fakes::makeDal(refused.url());
  db::Setting w;
  // With a default-constructed record, the service's refusal comes back as the error, its message
  // word for word.
  auto r = dal::UpdateWarehouse(*d, w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "record was modified");
}

TEST(Warehouses, GetWarehouseSendsLookupAndReturnsServiceError) {
  fakes::JsonRpcServer svc;
  svc.onError("DatabaseSetting.GetOne", "Not found");
  auto d = fakes::makeDal(svc.url());
  auto w = dal::GetWarehouse(*d, "w-missing");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "Not found");
  const auto sent = svc.requests("DatabaseSetting.GetOne").at(0).params;
  EXPECT_EQ(sent["id"], "w-missing");
  // The lookup sends a whole record with only the id filled in, so the zero time and a null
  // enabled are sent too.
  EXPECT_EQ(sent["created"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(sent["enabled"].is_null());
}

// The kind comes from two reads: the warehouse record, then Database.GetOne on its database id.
// Each failure's message is prefixed with the step that failed.
TEST(Warehouses, KindLookups) {
  struct Case {
    std::string name;
    std::function<void(fakes::JsonRpcServer&)> setup;
    std::string wantKind;
    std::string wantError;
  };
  const Case cases[] = {
      {"found", [](auto& s) { fakes::serveDatabase(s, {fakes::plainWarehouse("w1", "db-bigquery", "", true)}); },
       "bigquery", ""},
      {"warehouse fails",
       [](auto& s) {
         s.onError("DatabaseSetting.GetOne", "boom");
         // Never reached, because the failed warehouse read ends the lookup first.
         s.onResult("Database.GetOne", json{{"slug", "redshift"}});
       },
       "", "failed to get database settings from mongo: boom"},
      {"kind fails",
       [](auto& s) {
         s.onResult("DatabaseSetting.GetOne", fakes::plainWarehouse("w1", "db-x", "", true));
         s.onError("Database.GetOne", "no such database");
       },
       "", "failed to get database metadata from mongo: no such database"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // a failed warehouse read leaves the kind's answer unused
    c.setup(svc);
    auto d = fakes::makeDal(svc.url());
    auto kind = dal::GetWarehouseKind(*d, "w1");
    if (c.wantError.empty()) {
      ASSERT_TRUE(kind) << c.name << ": " << kind.error().message;
      EXPECT_EQ(*kind, c.wantKind) << c.name;
      // The second read uses the database id from the warehouse record, and the slug of the answer
      // is the kind.
      EXPECT_EQ(svc.requests("Database.GetOne").at(0).params["id"], "db-bigquery");
    } else {
      ASSERT_FALSE(kind) << c.name;
      EXPECT_EQ(kind.error().message, c.wantError) << c.name;
    }
  }
}

TEST(Warehouses, WorkspaceWarehousesByKind) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "a", true),
                             fakes::plainWarehouse("w2", "db-postgres", "b", true),
                             fakes::plainWarehouse("w3", "db-redshift", "c", false)});
  auto d = fakes::makeDal(svc.url());

  // An empty kind lists every warehouse with databaseId "" and skips the Database lookup.
  auto all = dal::GetWorkspaceWarehouses(*d, "ws-1", "");
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(svc.callCount("Database.GetOne"), 0u);  // no kind, no kind lookup
  EXPECT_EQ(svc.requests("DatabaseSetting.GetAll").at(0).params["databaseId"], "");

  auto redshift = dal::GetWorkspaceWarehouses(*d, "ws-1", "redshift");
  ASSERT_TRUE(redshift) << redshift.error().message;
  // The kind is first resolved to a database id through its slug. Both redshift warehouses come
  // back in the service's order, including w3, whose enabled is false.
  ASSERT_EQ(redshift->size(), 2u);
  EXPECT_EQ((*redshift)[0].ID, "w1");
  EXPECT_EQ((*redshift)[1].ID, "w3");
  EXPECT_EQ(svc.requests("Database.GetOne").at(0).params["slug"], "redshift");
  EXPECT_EQ(svc.requests("DatabaseSetting.GetAll").at(1).params["databaseId"], "db-redshift");

  // The fake has no database with this slug. The lookup fails before listing, so the count of
  // GetAll calls stays at 2.
  auto unknown = dal::GetWorkspaceWarehouses(*d, "ws-1", "oracle");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "failed to get database metadata from mongo: not found");
  EXPECT_EQ(svc.callCount("DatabaseSetting.GetAll"), 2u);
}

TEST(Warehouses, PingOutcomes) {
  struct Case {
    std::string name;
    json answer;  // null: the call itself fails
    std::string wantError;
  };
  // A result with ok false counts as a failure only when it gives a reason; customerError is
  // preferred over error.
  const Case cases[] = {
      {"ok", {{"ok", true}}, ""},
      {"not ok without reasons counts as success", {{"ok", false}}, ""},
      {"technical reason", {{"ok", false}, {"error", "dial tcp: i/o timeout"}}, "dial tcp: i/o timeout"},
      {"customer reason wins",
       {{"ok", false}, {"error", "dial tcp: i/o timeout"}, {"customerError", "Check your firewall"}},
       "Check your firewall"},
      {"call fails", nullptr, "ping service down"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    if (c.answer.is_null())
      svc.onError("Warehouse.Ping", "ping service down");
    else
      svc.onResult("Warehouse.Ping", c.answer);
    auto d = fakes::makeDal(svc.url());
    auto r = dal::PingWarehouse(*d, "w1");
    if (c.wantError.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.wantError) << c.name;
    }
    // In every case, success or failure, the request carries only the warehouse id.
    EXPECT_EQ(svc.requests("Warehouse.Ping").at(0).params, (json{{"warehouseID", "w1"}})) << c.name;
  }
}

TEST(Projects, WarehouseProjectsFollowOverrides) {
  const json projects = json::array({fakes::project("p1", "a"), fakes::project("p2", "b"), fakes::project("p3", "c")});
  struct Case {
    std::string name;
    json overrides;
    std::vector<std::string> want;
  };
  // Null or empty overrides keep all projects. Only an override whose disabled is true drops its
  // project; disabled false keeps it, whatever else the override holds.
  const Case cases[] = {
      {"no overrides", nullptr, {"p1", "p2", "p3"}},
      {"empty overrides", json::object(), {"p1", "p2", "p3"}},
      {"disabled dropped, enabled kept",
       {{"p2", {{"disabled", true}}}, {"p3", {{"disabled", false}, {"schemaName", "x"}}}},
       {"p1", "p3"}},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    auto w = fakes::plainWarehouse("w1", "db-redshift", "", true);
    // The project list is read for the workspace named in the warehouse record, as checked below.
    w["workspaceId"] = "ws-9";
    w["projectOverrides"] = c.overrides;
    svc.onResult("DatabaseSetting.GetOne", w);
    svc.onResult("Project.GetAllByWorkspace", projects);
    auto d = fakes::makeDal(svc.url());
    auto got = dal::GetWarehouseProjects(*d, "w1");
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    std::vector<std::string> ids;
    for (const auto& p : *got) ids.push_back(p.ID);
    EXPECT_EQ(ids, c.want) << c.name;
    EXPECT_EQ(svc.requests("Project.GetAllByWorkspace").at(0).params["workspaceId"], "ws-9");
  }

  fakes::JsonRpcServer failing;
  failing.onError("DatabaseSetting.GetOne", "Not found");
  auto d = fakes::makeDal(failing.url());
  auto got = dal::GetWarehouseProjects(*d, "w1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Not found");
  // A failed warehouse read ends the lookup, so the projects are never listed.
  EXPECT_EQ(failing.callCount("Project.GetAllByWorkspace"), 0u);
}

// Project.GetOne serves lookups both by id and by workspace and source; Source.GetOne serves both
// id and slug; Workspace.GetOne serves both slug and id.
TEST(Projects, LookupsSendTheirKeys) {
  fakes::JsonRpcServer svc;
  svc.onResult("Project.GetOne", fakes::project("p1", "web"));
  svc.onResult("Source.GetOne", json{{"id", "src-1"}, {"slug", "web"}});
  svc.onResult("Project.Update", json::object());
  svc.onResult("Project.Create", fakes::project("p-new", "new"));
  svc.onResult("Workspace.GetOne", fakes::workspace("ws-1", "acme"));
  auto d = fakes::makeDal(svc.url());

  ASSERT_TRUE(dal::GetProject(*d, "p1"));
  ASSERT_TRUE(dal::GetProjectByWorkspaceAndSourceID(*d, "ws-1", "src-1"));
  ASSERT_TRUE(dal::GetSourceMetadata(*d, "src-1"));
  ASSERT_TRUE(dal::GetSourceMetadataBySlug(*d, "web"));
  ASSERT_TRUE(dal::GetWorkspace(*d, "acme"));
  ASSERT_TRUE(dal::GetWorkspaceByID(*d, "ws-1"));
  auto created = dal::CreateProject(*d, db::Project{});
  ASSERT_TRUE(created);
  // The created project is the record the service answered, not the empty one that was sent.
  EXPECT_EQ(created->ID, "p-new");
  db::Project p;
  p.ID = "p1";
  p.Frequency = 300;
  ASSERT_TRUE(dal::UpdateProject(*d, p));

  const auto projects = svc.requests("Project.GetOne");
  EXPECT_EQ(projects.at(0).params["id"], "p1");
  // The lookup by id leaves sourceId out entirely, whereas the workspace lookup by slug sends an
  // empty id.
  EXPECT_FALSE(projects.at(0).params.contains("sourceId"));
  EXPECT_EQ(projects.at(1).params["workspaceId"], "ws-1");
  EXPECT_EQ(projects.at(1).params["sourceId"], "src-1");
  const auto sources = svc.requests("Source.GetOne");
  EXPECT_EQ(sources.at(0).params["id"], "src-1");
  EXPECT_EQ(sources.at(1).params["slug"], "web");
  const auto workspaces = svc.requests("Workspace.GetOne");
  EXPECT_EQ(workspaces.at(0).params["slug"], "acme");
  EXPECT_EQ(workspaces.at(0).params["id"], "");
  EXPECT_EQ(workspaces.at(1).params["id"], "ws-1");
  // The project's Frequency goes out under the name batchFrequency.
  EXPECT_EQ(svc.requests("Project.Update").at(0).params["batchFrequency"], 300);
}

}  // namespace
}  // namespace qx
