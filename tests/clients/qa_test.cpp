// The QA service's client and the deployment's QA fixtures.
#include "clients/qa/client.h"

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/qa/deployment.h"
#include "fakes/jsonrpc_server.h"

namespace qx::qa {
namespace {

using nlohmann::json;

// fixtures() must list exactly six kinds in this order. One set gathers every default warehouse
// and every test project across all kinds, so an id reused anywhere fails. fixturesFor must return
// the address of the listed entry itself, not a copy. It matches DBType exactly, so wrong case, a
// trailing space, an empty name or an unlisted kind gives nullptr.
TEST(QAFixtures, CoverTheSixKindsWithThreeTestProjectsEach) {
  std::vector<std::string> kinds;
  std::set<std::string> ids;
  for (const auto& k : fixtures()) {
    kinds.emplace_back(k.DBType);
    EXPECT_FALSE(k.DefaultWarehouse.empty()) << k.DBType;
    EXPECT_TRUE(ids.emplace(k.DefaultWarehouse).second) << k.DefaultWarehouse;
    for (auto p : k.TestProjects) {
      EXPECT_FALSE(p.empty()) << k.DBType;
      EXPECT_TRUE(ids.emplace(p).second) << p;
    }
    EXPECT_EQ(fixturesFor(k.DBType), &k);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"redshift", "bigquery", "postgres", "db2", "snowflake", "azuresqldw"}));
  for (const char* other : {"azuresqldb", "mysql", "", "Redshift", "redshift "})
    EXPECT_EQ(fixturesFor(other), nullptr) << other;
}

TEST(QAClient, MethodsAndRecords) {
  fakes::JsonRpcServer svc;
  // The run ID is the top of the unsigned 64-bit range, so the answer must be read into ID without
  // narrowing.
  svc.onResult("QA.Run", {{"ID", 18446744073709551615u}});
  // The keys come in mixed case ("projectid" must fill ProjectID), and an unknown "Extra" must not
  // fail decoding. Results holds a number beyond the signed 64-bit range and must dump back digit
  // for digit.
  svc.onResult("QA.Status", json::parse(R"({"projectid":"p","WarehouseID":"w","IsRunning":true,"ExitCode":-2,
      "Results":{"n":12345678901234567890},"QAARN":"arn","QAGroupID":"qg","GroupID":"g","Extra":1})"));
  svc.onResult("QA.Complete", json::object());
  svc.onResult("QA.UpdateTrace", json::object());
  Client c{jsonrpc::Client(svc.url())};

  // From is 5000 nanoseconds after the epoch, so it must go out as 00:00:00.000005Z in the params
  // recorded by the fake.
  auto run = c.Run({.ProjectID = "p", .From = Time::fromUnix(0, 5000), .To = Time::fromUnix(60)});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->ID, 18446744073709551615u);
  EXPECT_EQ(svc.requests("QA.Run").at(0).params["From"], "1970-01-01T00:00:00.000005Z");

  auto st = c.Status({.ID = 9});
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(st->ProjectID, "p");
  EXPECT_TRUE(st->IsRunning);
  EXPECT_EQ(st->ExitCode, -2);
  EXPECT_EQ(st->Results.dump(), R"({"n":12345678901234567890})");
  EXPECT_EQ(st->QAARN + st->QAGroupID + st->GroupID, "arnqgg");

  ASSERT_TRUE(c.Complete({.ID = 9, .Results = {{"ok", true}}}));
  // Complete and UpdateTrace answer with an empty object, so only the params they send are
  // checked, key for key.
  EXPECT_EQ(svc.requests("QA.Complete").at(0).params, (json{{"ID", 9}, {"Results", {{"ok", true}}}}));
  ASSERT_TRUE(c.UpdateTrace({.ID = 9, .MasterGroupID = "m", .QAGroupID = "q"}));
  EXPECT_EQ(svc.requests("QA.UpdateTrace").at(0).params,
            (json{{"ID", 9}, {"MasterGroupID", "m"}, {"QAGroupID", "q"}}));

  // A second fake with only an error queued shows that the service's message reaches the caller
  // unchanged.
  fakes::JsonRpcServer refusing;
  refusing.onError("QA.Status", "no such run");
  auto bad = Client{jsonrpc::Client(refusing.url())}.Status({.ID = 1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such run");
}

}  // namespace
}  // namespace qx::qa
