/*
 * Tests the version command, which reads a warehouse record through a fake JSON-RPC service, sets
 * its connector pipeline version and/or version channel, and writes the record back with an update
 * call. Each test builds a fakes::JsonRpcServer, a fake DAL pointed at its URL and captured
 * streams, and joins them in a cmd::Runner. It then calls cmd::Version directly or through a
 * command tree. The checks cover the progress lines printed, the exact update parameters sent, the
 * error text and how many requests were made before a failure stopped the run.
 */
#include "cmd/version.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using nlohmann::json;

// The update must resend the record exactly as read, plus ifUnmodifiedSince copied from its
// updatedAt. Only the members the params name may change: a zero pipeline or an empty channel
// leaves that member as it was.
TEST(VersionCommand, SetsOnlyTheNamedFields) {
  struct Case {
    std::string name;
    cmd::VersionParams params;
    std::string wantOut;
    json wantChanged;  // members expected to differ from the record as read
  };
  // Params are given in the order workspace slug, warehouse id, channel, pipeline. Each printed
  // value carries a "v" prefix, so channel "qa" prints as "vqa".
  const Case cases[] = {
      {"pipeline",
       {"", "wh-rich", "", 3},
       "setting connector pipeline to v3\nwarehouse wh-rich has been updated\n",
       {{"warehouseVersion", 3}}},
      {"channel",
       {"", "wh-rich", "qa", 0},
       "setting version channel to vqa\nwarehouse wh-rich has been updated\n",
       {{"versionChannel", "qa"}}},
      {"both",
       {"", "wh-rich", "edge", 4},
       "setting connector pipeline to v4\nsetting version channel to vedge\nwarehouse wh-rich has been updated\n",
       {{"warehouseVersion", 4}, {"versionChannel", "edge"}}},
  };
  for (const auto& c : cases) {
    // A fresh record and server for each case keep the recorded requests of one case out of the
    // next.
    const json original = fakes::richWarehouse();
    fakes::JsonRpcServer svc;
    svc.onResult("DatabaseSetting.GetOne", original);
    // The update answer is never inspected; only what was sent to it is compared.
    svc.onResult("DatabaseSetting.Update", original);
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

    auto result = cmd::Version(r, c.params);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    // at(0) throws if no update was sent, which turns a silent skip into a test failure.
    const auto sent = svc.requests("DatabaseSetting.Update").at(0).params;
    json want = original;
    want["ifUnmodifiedSince"] = original["updatedAt"];
    for (const auto& [k, v] : c.wantChanged.items()) want[k] = v;
    // Comparing the dumped text checks every member and its JSON type, not only the changed ones.
    EXPECT_EQ(sent.dump(), want.dump()) << c.name;
  }
}

TEST(VersionCommand, Failures) {
  struct Case {
    std::string name;
    cmd::VersionParams params;
    std::string wantError;
    std::string wantOut;
    size_t wantRequests;
  };
  // wantRequests counts every call made. "nothing to set" fails before any request. A lookup
  // failure stops after one or two requests. "update refused" shows that both setting lines are
  // printed before the update is sent.
  const Case cases[] = {
      {"nothing to set", {"acme", "w1", "", 0}, "a pipeline or channel is required", "", 0},
      {"no warehouse and no slug",
       {"", "", "", 2},
       "unable to get warehouse: unable to find workspace: not found",
       "",
       1},
      {"unknown warehouse", {"", "w-missing", "qa", 0}, "unable to get warehouse: not found", "", 1},
      {"empty workspace",
       {"acme", "", "", 2},
       "unable to get warehouse: unable to pick warehouse: no warehouses to pick from",
       "\n",
       2},
      {"update refused",
       {"", "w1", "qa", 2},
       "unable to update warehouse: record was modified",
       "setting connector pipeline to v2\nsetting version channel to vqa\n",
       2},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    std::vector<json> warehouses;
    // Warehouse w1 is served only when no slug is given, so every case that names a workspace sees
    // an empty one.
    if (c.params.WorkspaceSlug.empty()) warehouses.push_back(fakes::plainWarehouse("w1", "db-redshift", "a", true));
    fakes::serveDatabase(svc, warehouses);
    // Every case has the update refused, but only a case that gets past the lookup reaches it.
    svc.onError("DatabaseSetting.Update", "record was modified");
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

    auto result = cmd::Version(r, c.params);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.wantError) << c.name;
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    EXPECT_EQ(svc.requests().size(), c.wantRequests) << c.name;
  }
  // The empty slug is still asked for.
  fakes::JsonRpcServer svc;
  svc.allowUnused();  // the cases that stop early leave later answers unused
  fakes::serveDatabase(svc, {});
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  // With neither slug nor warehouse id, the command still asks for the workspace, and it sends the
  // empty slug as given.
  ASSERT_FALSE(cmd::Version(r, {"", "", "qa", 0}));
  EXPECT_EQ(svc.requests("Workspace.GetOne").at(0).params["slug"], "");
}

TEST(VersionCommand, RefusalQuotingTheRecordShowsNoSecret) {
  // For each awkward password, the refusal message that quotes the record must not show it. Stdout
  // holds only the channel line, and stderr stays empty.
  for (const auto& password : fakes::awkwardPasswords()) {
    SCOPED_TRACE(password);
    fakes::JsonRpcServer svc;
    fakes::serveWarehouseRefusingUpdate(svc, password);
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

    auto result = cmd::Version(r, {"", "wh-rich", "qa", 0});
    ASSERT_FALSE(result);
    fakes::expectRefusalHidesPassword(result.error().message, "unable to update warehouse");
    EXPECT_EQ(s.out.str(), "setting version channel to vqa\n");
    EXPECT_EQ(s.err.str(), "");
  }
}

TEST(VersionCommand, FlagsPickerAndColour) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "a", true),
                             fakes::plainWarehouse("w2", "db-postgres", "b", false)});
  svc.onResult("DatabaseSetting.Update", json::object());
  // The "1\n" on input answers the warehouse picker, and the later check shows that it leads to w2
  // being updated. Colour is on, so the final line is wrapped in green.
  fakes::Streams s("1\n", /*color=*/true);
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  cmdline::Command root("quorvex", "root");
  root.add(cmd::newVersionCommand(r));

  ASSERT_TRUE(cmdline::execute(root, {"version", "-W", "acme", "-p", "5", "-c", "beta"}, s.io));
  const auto sent = svc.requests("DatabaseSetting.Update").at(0).params;
  EXPECT_EQ(sent["id"], "w2");
  EXPECT_EQ(sent["warehouseVersion"], 5);
  EXPECT_EQ(sent["versionChannel"], "beta");
  // ends_with is used because the picker's own output comes before these lines.
  EXPECT_TRUE(s.out.str().ends_with("\nsetting connector pipeline to v5\nsetting version channel to vbeta\n" +
                                    Palette{true}.green("warehouse w2 has been updated") + "\n"))
      << s.out.str();

  // The help text and flag usages are checked word for word, and -p must be the shorthand of
  // pipeline.
  auto* version = root.child("version");
  EXPECT_EQ(version->shortHelp(), "Version sets the pipeline and/or channel or a warehouse");
  EXPECT_EQ(version->flags().find("workspace-slug")->usage, "will show a picker for warehouses from workspace");
  EXPECT_EQ(version->flags().find("warehouse-id")->usage, "specific warehouse");
  EXPECT_EQ(version->flags().find("channel")->usage, "specific version channel");
  EXPECT_EQ(version->flags().find("pipeline")->usage, "connector pipeline version");
  EXPECT_EQ(version->flags().findShort('p')->name, "pipeline");
}

}  // namespace
}  // namespace qx
