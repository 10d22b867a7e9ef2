// The feature group's project switches: nested-objects,
// enable-warehouse-project and telvane-source.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/feature/feature.h"
#include "cmd/feature/feature_line.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using fakes::Answer;
using nlohmann::json;

// A project as read, with flags of its own when flags is not null.
json projectWithFlags(const std::string& id, const std::string& slug, json flags) {
  // Setting version and plan makes the read record differ from the sparse records the update sends
  // back. A wrongly sent full record would then fail the body comparison.
  json p = fakes::project(id, slug);
  p["version"] = 4;
  p["plan"] = {"business"};
  if (!flags.is_null()) p["flags"] = std::move(flags);
  return p;
}

// The database service of these tests: the rich warehouse and one plain
// one, workspace acme, projects p1 (with flags) and p2 (without), answered
// by ID.
struct Database {
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  cmd::Runner r;

  // input feeds the prompt stream (the pick answers). serveProjects false leaves Project.GetOne to
  // each telvane test, which scripts it itself. warehouses defaults to both warehouses.
  explicit Database(std::string input = "", bool serveProjects = true,
                    std::vector<json> warehouses = {fakes::richWarehouse(),
                                                    fakes::plainWarehouse("wh-plain", "db-postgres", "p", true)})
      : s(std::move(input)), r{fakes::makeDal(svc.url()), &s.io} {
    fakes::serveDatabase(svc, std::move(warehouses));
    if (!serveProjects) return;
    const std::vector<json> projects = {
        projectWithFlags("p1", "first", {{"debug", true}, {"javascript", {{"code", "x"}}}}),
        projectWithFlags("p2", "second", nullptr)};
    // Answers Project.GetOne by the "id" param. An unknown ID gets the error "not found", which
    // the p1,nope failure relies on.
    svc.serve("Project.GetOne", [projects](const fakes::Request& req) {
      for (const auto& p : projects)
        if (p["id"] == fakes::paramText(req, "id")) return Answer::result(p);
      return Answer::error("not found");
    });
    // Both projects in the order p1, p2. This is the list the "-1" (every project) pick takes.
    svc.serveResult("Project.GetAllByWorkspace", projects);
  }

  Result<void> run(const std::vector<std::string>& args) { return fakes::runFeature(r, s.io, args); }
};

// A project record sent with only its ID and flags.
std::string sparseProject(const std::string& id, const std::string& flags) {
  // The Project.Update record the command must send: the project ID and its flags set, with every
  // other field at its zero value (null, empty string or zero time). Only the flags change. The
  // flags are given as text, so their key order is checked too.
  return R"({"id":")" + id +
         R"(","version":null,"created":"0001-01-01T00:00:00Z","createdBy":"","url":null,"slug":"","workspaceId":"",)"
         R"("lastSeen":"0001-01-01T00:00:00Z","collaborators":null,"readKeys":null,"writeKeys":null,"plan":null,)"
         R"("timezone":"","flags":)" +
         flags + R"(,"settings":null,"advancedSync":null,"labels":null})";
}

TEST(NestedObjectsTest, SendsSparseRecords) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> wantProjects;  // bodies' params of Project.Update
    std::string wantOptions;
    std::string wantOut;
  };
  // Enabling puts nestedObjects at the front of each project's flags and keeps the rest. Disabling
  // removes it, so p2's flags become {}. Projects are updated in command-line order (p2 before p1
  // in the second case), then the warehouse.
  const Case cases[] = {
      {{"nested-objects", "-w", "wh-rich", "-p", "p1,p2"},
       "",
       {sparseProject("p1", R"({"nestedObjects":true,"javascript":{"code":"x"},"debug":true})"),
        sparseProject("p2", R"({"nestedObjects":true})")},
       R"({"enableDedupeWindow":true,"dedupeWindow":259200,"disallowDirectAccess":true,"nestedObjects":true,)"
       R"("redshift_events_dist_keys":["user_id","event"],"redshift_events_sort_keys":["received_at"],)"
       R"("varcharLimit":65535,"maxConnections":8})",
       "first project settings for updated\nsecond project settings for updated\nwarehouse settings updated\n"},
      {{"nested-objects", "-w", "wh-plain", "-p", "p2", "-p", "p1", "--disable"},
       "",
       {sparseProject("p2", "{}"), sparseProject("p1", R"({"javascript":{"code":"x"},"debug":true})")},
       "{}",
       "second project settings for updated\nfirst project settings for updated\nwarehouse settings updated\n"},
      // The warehouse is picked before the projects: one warehouse goes
      // without asking, the answer -1 takes every project.
      {{"nested-objects", "-W", "acme"},
       "-1\n",
       {sparseProject("p1", R"({"nestedObjects":true,"javascript":{"code":"x"},"debug":true})"),
        sparseProject("p2", R"({"nestedObjects":true})")},
       "",
       ""},
  };
  for (const auto& c : cases) {
    // args[2] is the warehouse ID, or the workspace slug for -W.
    SCOPED_TRACE(c.args[2]);
    // With a workspace only, acme holds just the plain warehouse.
    Database db = c.args[1] == "-W"
                      ? Database(c.input, true, {fakes::plainWarehouse("wh-plain", "db-postgres", "p", true)})
                      : Database(c.input);
    db.svc.onResult("Project.Update", json::object());
    db.svc.onResult("DatabaseSetting.Update", json::object());
    auto result = db.run(c.args);
    ASSERT_TRUE(result) << result.error().message;
    const auto updates = db.svc.requests("Project.Update");
    ASSERT_EQ(updates.size(), c.wantProjects.size());
    for (size_t i = 0; i < updates.size(); ++i)
      EXPECT_EQ(updates[i].body.substr(0, updates[i].body.find(R"(],"id":)")),
                R"({"method":"Project.Update","params":[)" + c.wantProjects[i]);
    const json warehouse = db.svc.requests("DatabaseSetting.Update").at(0).params;
    // With -W the warehouse is the one picked automatically.
    const std::string id = c.args[1] == "-W" ? "wh-plain" : c.args[2];
    const json read = id == "wh-rich" ? fakes::richWarehouse() : fakes::plainWarehouse("wh-plain", "db-postgres", "p", true);
    // Only the identity and the options; no precondition.
    json want = {{"id", id},
                 {"version", nullptr},
                 {"databaseId", read["databaseId"]},
                 {"workspaceId", read["workspaceId"]},
                 {"projectOverrides", nullptr},
                 {"created", "0001-01-01T00:00:00Z"},
                 {"createdBy", ""},
                 {"updatedAt", "0001-01-01T00:00:00Z"},
                 {"frequency", nullptr},
                 {"customFrequency", nullptr},
                 {"enabled", nullptr},
                 {"settings", nullptr},
                 {"options", json::parse(c.wantOptions.empty() ? R"({"nestedObjects":true})" : c.wantOptions)},
                 {"vacuum", nullptr},
                 {"environment", nullptr},
                 {"warehouseVersion", 0},
                 {"stackName", nullptr},
                 {"audit", false},
                 {"ifUnmodifiedSince", "0001-01-01T00:00:00Z"}};
    // The warehouse update carries only its identity and options, with a zero ifUnmodifiedSince.
    // The third case keeps no expected options, so the plain warehouse with nestedObjects on is
    // assumed.
    EXPECT_EQ(warehouse, want);
    // An empty expectation means the output also holds prompt text; for -W it is checked piece by
    // piece below.
    if (!c.wantOut.empty()) {
      EXPECT_EQ(db.s.out.str(), c.wantOut);
    }
    if (c.args[1] == "-W") {
      EXPECT_NE(db.s.out.str().find("Automatically picking only available warehouse: wh-plain\n"), std::string::npos);
      EXPECT_NE(db.s.out.str().find("[?] Pick a project: "), std::string::npos);
      const auto all = db.svc.requests();
      // Index of the first request for method m, or all.size() when none was sent.
      const auto at = [&](const char* m) {
        return std::find_if(all.begin(), all.end(), [&](const fakes::Request& r) { return r.method == m; }) -
               all.begin();
      };
      // The warehouse listing is requested before the project listing.
      EXPECT_LT(at("DatabaseSetting.GetAll"), at("Project.GetAllByWorkspace"));
    }
  }
}

TEST(NestedObjectsTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string failMethod;  // answers an error "boom" on its second call (or first for the warehouse)
    std::string want;
    size_t wantProjectUpdates;
  };
  const Case cases[] = {
      {{"nested-objects"}, "", "failed to get warehouse: workspace slug required when not specifying warehouse id", 0},
      {{"nested-objects", "-w", "nope", "-p", "p1"}, "",
       "failed to get warehouse: failed to get warehouse: not found", 0},
      {{"nested-objects", "-W", "nope"}, "",
       "failed to get warehouse: failed to pick warehouse id: unable to find workspace: not found", 0},
      {{"nested-objects", "-w", "wh-rich"}, "",
       "failed to determine project ids: workspace slug required when not specifying project ids", 0},
      {{"nested-objects", "-w", "wh-rich", "-p", "p1,nope"}, "",
       "failed to determine project ids: failed to get project nope: not found", 0},
      {{"nested-objects", "-w", "wh-rich", "-p", "p1,p2"}, "Project.Update",
       "failed to update second project settings: boom", 2},
      {{"nested-objects", "-w", "wh-rich", "-p", "p1"}, "DatabaseSetting.Update",
       "failed to update warehouse settings: boom", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Database db;
    db.svc.allowUnused();  // the cases that stop early leave later answers unused
    db.svc.onResult("Project.Update", json::object());
    // Answers are queued per method. This error follows the success just queued, so p1's update
    // succeeds and p2's fails, giving two calls.
    if (c.failMethod == "Project.Update") db.svc.onError("Project.Update", "boom");
    if (c.failMethod == "DatabaseSetting.Update") {
      db.svc.onError("DatabaseSetting.Update", "boom");
    } else {
      db.svc.onResult("DatabaseSetting.Update", json::object());
    }
    auto result = db.run(c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.want);
    EXPECT_EQ(db.svc.callCount("Project.Update"), c.wantProjectUpdates);
    // A failing project update ends the command before the warehouse update, so that update is
    // sent only in the case where it is the one failing.
    EXPECT_EQ(db.svc.callCount("DatabaseSetting.Update"), c.failMethod == "DatabaseSetting.Update" ? 1u : 0u);
  }
}

TEST(EnableWarehouseProjectTest, SetsOverridesAndKeepsTheRest) {
  const json rich = fakes::richWarehouse();
  const json plain = fakes::plainWarehouse("wh-plain", "db-postgres", "p", true);
  // The override entry for a project not yet in the overrides: empty schema name, null fields,
  // disabled by default. Enabling cases then set disabled to false.
  const json fresh = [](bool disabled) {
    return json{{"schemaName", ""}, {"disabled", disabled}, {"environment", nullptr}, {"experimental", nullptr},
                {"options", nullptr}};
  }(true);
  struct Case {
    std::vector<std::string> args;
    json read;
    json wantOverrides;
  };
  // richOn re-enables p-off and adds p-new enabled; richOff disables p-on. Every other override
  // entry of the rich warehouse stays as read.
  json richOn = rich["projectOverrides"];
  richOn["p-off"]["disabled"] = false;
  richOn["p-new"] = fresh;
  richOn["p-new"]["disabled"] = false;
  json richOff = rich["projectOverrides"];
  richOff["p-on"]["disabled"] = true;
  const Case cases[] = {
      {{"enable-warehouse-project", "-w", "wh-rich", "-p", "p-off,p-new"}, rich, richOn},
      {{"enable-warehouse-project", "-w", "wh-rich", "-p", "p-on", "--disable"}, rich, richOff},
      {{"enable-warehouse-project", "-w", "wh-plain", "-p", "a", "-p", "b", "--disable"},
       plain,
       {{"a", fresh}, {"b", fresh}}},
      // Without projects only the empty overrides are attached.
      {{"enable-warehouse-project", "-w", "wh-plain"}, plain, json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Database db;
    db.svc.onResult("DatabaseSetting.Update", json::object());
    auto result = db.run(c.args);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(db.s.out.str(), "warehouse settings updated\n");
    // The update sends the whole record as read, with only the overrides replaced.
    // ifUnmodifiedSince takes the read updatedAt as the precondition.
    json want = c.read;
    want["projectOverrides"] = c.wantOverrides;
    want["ifUnmodifiedSince"] = c.read["updatedAt"];
    const json sent = db.svc.requests("DatabaseSetting.Update").at(0).params;
    EXPECT_EQ(sent.dump(), want.dump());
  }

  struct Failure {
    std::vector<std::string> args;
    std::string updateError;
    std::string want;
  };
  // A missing -w is refused before any call, and an unknown warehouse fails at the read. Only the
  // last two cases reach the update.
  const Failure failures[] = {
      {{"enable-warehouse-project", "-p", "p1"}, "stale", "warehouse ID is required"},
      {{"enable-warehouse-project", "-w", "nope"}, "stale", "unable to get warehouse settings: not found"},
      {{"enable-warehouse-project", "-w", "wh-rich", "-p", "p1"}, "stale", "unable to update warehouse settings: stale"},
      // The whole record goes back, password included: a refusal that
      // quotes it must not show it.
      {{"enable-warehouse-project", "-w", "wh-rich", "-p", "p1"}, "stale {ciphertext: CIPHERTEXT-123}",
       "unable to update warehouse settings: stale {ciphertext: <REDACTED>}"},
  };
  for (const auto& f : failures) {
    Database db;
    db.svc.allowUnused();  // the refusals before the update leave its answer unused
    // The same refusal is scripted for every case; the early failures never use it.
    db.svc.onError("DatabaseSetting.Update", f.updateError);
    auto result = db.run(f.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, f.want);
    EXPECT_EQ(db.s.out.str(), "");
  }
}

TEST(TelvaneSourceTest, CreatesOnlyWhenMissing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Answer existing;  // the answer to the lookup of the workspace's project
    std::string wantOut;
    std::string wantCreated;  // the slug sent to Project.Create, empty: no create
  };
  // The output reports the slug and ID from Project.Create's answer (stored-slug, p10), not the
  // slug that was sent. Without -s the sent slug is "telvane".
  const Case cases[] = {
      {"already there", {"telvane-source", "-W", "acme"}, Answer::result(fakes::project("p9", "tv-old")),
       "workspace already hase telvane source configured (tv-old :: p9)\n", ""},
      {"missing", {"telvane-source", "-W", "acme"}, Answer::error("not found"),
       "telvane source successfully configured (stored-slug :: p10)\n", "telvane"},
      {"missing, own slug", {"telvane-source", "-W", "acme", "-s", "tv-2"}, Answer::error("not found"),
       "telvane source successfully configured (stored-slug :: p10)\n", "tv-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Projects are not served here because each case scripts Project.GetOne itself.
    Database db("", /*serveProjects=*/false);
    db.svc.allowUnused();  // the cases that stop early leave later answers unused
    // The source's ID src-tv is what the project lookup and the create must then carry.
    db.svc.onResult("Source.GetOne", {{"id", "src-tv"}, {"slug", "telvane"}});
    db.svc.onHandler("Project.GetOne", [a = c.existing](const fakes::Request&) { return a; });
    db.svc.onResult("Project.Create", fakes::project("p10", "stored-slug"));
    auto result = db.run(c.args);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(db.s.out.str(), c.wantOut);
    // The source type is always looked up by its catalogue slug.
    const json source = db.svc.requests("Source.GetOne").at(0).params;
    EXPECT_EQ(source["slug"], "telvane");
    EXPECT_EQ(source["id"], "");
    // The existing project is looked up by workspace ID and source ID, with an empty project ID.
    const json lookup = db.svc.requests("Project.GetOne").back().params;
    EXPECT_EQ(lookup["workspaceId"], "ws-1");
    EXPECT_EQ(lookup["sourceId"], "src-tv");
    EXPECT_EQ(lookup["id"], "");
    const auto creates = db.svc.requests("Project.Create");
    if (c.wantCreated.empty()) {
      EXPECT_TRUE(creates.empty());
      continue;
    }
    ASSERT_EQ(creates.size(), 1u);
    const json sent = creates[0].params;
    EXPECT_EQ(sent["workspaceId"], "ws-1");
    EXPECT_EQ(sent["slug"], c.wantCreated);
    EXPECT_EQ(sent["sourceId"], "src-tv");
    EXPECT_EQ(sent["enabled"], true);
    EXPECT_EQ(sent["id"], "");
    // A new project is sent enabled, with no flags key and null settings.
    EXPECT_FALSE(sent.contains("flags"));
    EXPECT_EQ(sent["settings"], nullptr);
  }
}

TEST(TelvaneSourceTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string sourceError, lookupError, createError;
    std::string want;
  };
  const Case cases[] = {
      {{"telvane-source", "-W", "nope"}, "", "", "", "failed to get workspace: not found"},
      {{"telvane-source", "-W", "acme"}, "no catalogue", "", "", "failed to get telvane source metadata: no catalogue"},
      {{"telvane-source", "-W", "acme"}, "", "Not found", "",
       "failed to get existing telvane source for workspace: Not found"},
      {{"telvane-source", "-W", "acme"}, "", "not found", "duplicate slug",
       "failed to configure telvane source for workspace: duplicate slug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Database db("", /*serveProjects=*/false);
    db.svc.allowUnused();  // the cases that stop early leave later answers unused
    if (c.sourceError.empty()) {
      db.svc.onResult("Source.GetOne", {{"id", "src-tv"}});
    } else {
      db.svc.onError("Source.GetOne", c.sourceError);
    }
    // Every project lookup fails with lookupError. Only the exact text "not found" leads on to a
    // create; "Not found" is reported as a failure.
    db.svc.onHandler("Project.GetOne", [e = c.lookupError](const fakes::Request&) { return Answer::error(e); });
    db.svc.onError("Project.Create", c.createError);
    auto result = db.run(c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.want);
    EXPECT_EQ(db.s.out.str(), "");
    // Project.Create is reached only in the case whose lookup answered "not found".
    EXPECT_EQ(db.svc.callCount("Project.Create"), c.createError.empty() ? 0u : 1u);
  }
}

}  // namespace
}  // namespace qx
