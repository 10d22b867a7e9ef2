/*
 * Runs the ping command against a fake JSON-RPC service and scripted input, and checks which
 * warehouse it pings, what it prints and which error it returns. The table test calls cmd::Ping
 * directly and builds a fresh fake for each case, then inspects the recorded Warehouse.Ping
 * requests. The second test goes through the command tree and its flags. It reuses one fake, so
 * request indexes keep growing from one call to the next.
 */
#include "cmd/ping.h"

#include <gtest/gtest.h>

#include <functional>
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

// Builds n Redshift-typed warehouses numbered from 1, so the IDs run w1, w2 and so on. An n of 0
// gives an empty list, used when the warehouse ID is passed directly.
std::vector<json> warehousesOf(int n) {
  std::vector<json> out;
  for (int i = 1; i <= n; ++i)
    out.push_back(fakes::plainWarehouse("w" + std::to_string(i), "db-redshift", "name" + std::to_string(i), true));
  return out;
}

TEST(PingCommand, ChoosesWarehouseAndReports) {
  struct Case {
    std::string name;
    // As the case names show, the first field is the workspace slug and the second the warehouse
    // ID.
    cmd::PingParams params;
    int warehouses;
    std::string input;
    std::string pingAnswerError;  // empty: the ping succeeds
    std::string wantPinged;       // empty: no ping sent
    std::string wantError;
    std::string wantOut;  // checked when not empty
  };
  // In "picked from workspace" the answer 7 is out of range for three warehouses, so the picker
  // asks again, and 2 then picks w3: answers count from zero. With no input at all the picker
  // fails with EOF, and that error is wrapped in its own message.
  const Case cases[] = {
      {"id only", {"", "w9"}, 0, "", "", "w9", "", "ping successful!\n"},
      {"id wins over slug", {"acme", "w9"}, 2, "", "", "w9", "", "ping successful!\n"},
      {"single warehouse of workspace",
       {"acme", ""},
       1,
       "",
       "",
       "w1",
       "",
       "Automatically picking only available warehouse: w1\n\nping successful!\n"},
      {"picked from workspace", {"acme", ""}, 3, "7\n2\n", "", "w3", "", ""},
      {"neither", {"", ""}, 0, "", "", "", "Warehouse ID is required", ""},
      {"service reason is the error", {"", "w1"}, 0, "", "Check your firewall", "w1", "Check your firewall", ""},
      {"picker error unchanged", {"acme", ""}, 2, "", "", "", "unable to pick warehouse: EOF", ""},
      {"unknown workspace", {"nope", ""}, 2, "", "", "", "unable to find workspace: not found", ""},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that send no ping leave its answer unused
    fakes::serveDatabase(svc, warehousesOf(c.warehouses));
    // A failed ping answers ok false with a customerError, and that text alone becomes the
    // command's error.
    if (c.pingAnswerError.empty())
      svc.onResult("Warehouse.Ping", json{{"ok", true}});
    else
      svc.onResult("Warehouse.Ping", json{{"ok", false}, {"customerError", c.pingAnswerError}});
    fakes::Streams s(c.input);
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

    auto result = cmd::Ping(r, c.params);
    if (c.wantError.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message;
      EXPECT_TRUE(s.out.str().ends_with("ping successful!\n")) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, c.wantError) << c.name;
      EXPECT_EQ(s.out.str().find("ping successful!"), std::string::npos) << c.name;
    }
    // The exact output is checked only where a case gives it, since picker prompts otherwise come
    // before the success line.
    if (!c.wantOut.empty()) {
      EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
    }
    const auto pings = svc.requests("Warehouse.Ping");
    if (c.wantPinged.empty()) {
      EXPECT_TRUE(pings.empty()) << c.name;
    } else {
      ASSERT_EQ(pings.size(), 1u) << c.name;
      EXPECT_EQ(pings[0].params, (json{{"warehouseID", c.wantPinged}})) << c.name;
    }
    // A given warehouse ID skips the workspace lookup entirely, even when a slug is also set.
    if (!c.params.WarehouseID.empty()) {
      EXPECT_EQ(svc.callCount("Workspace.GetOne"), 0u) << c.name;
    }
  }
}

TEST(PingCommand, FlagsAndColour) {
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, warehousesOf(2));
  svc.onResult("Warehouse.Ping", json{{"ok", true}});
  // Input 1 selects the second warehouse, w2, since picker answers count from zero. With colour
  // on, the success line is wrapped in green.
  fakes::Streams s("1\n", /*color=*/true);
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  cmdline::Command root("quorvex", "root");
  root.add(cmd::newPingCommand(r));

  ASSERT_TRUE(cmdline::execute(root, {"ping", "-W", "acme"}, s.io));
  EXPECT_EQ(svc.requests("Warehouse.Ping").at(0).params["warehouseID"], "w2");
  EXPECT_TRUE(s.out.str().ends_with(Palette{true}.green("ping successful!") + "\n"));

  // The same fake serves both runs, so this second ping is request 1. The long flags act like the
  // short ones, and the ID still wins over the slug.
  ASSERT_TRUE(cmdline::execute(root, {"ping", "--warehouse-id", "w7", "--workspace-slug", "acme"}, s.io));
  EXPECT_EQ(svc.requests("Warehouse.Ping").at(1).params["warehouseID"], "w7");

  auto* ping = root.child("ping");
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->shortHelp(), "Test connecting to a warehouse");
  EXPECT_EQ(ping->flags().find("workspace-slug")->usage, "will show a picker for warehouses/projects from workspace");
  EXPECT_EQ(ping->flags().find("warehouse-id")->usage, "warehouse");
}

}  // namespace
}  // namespace qx
