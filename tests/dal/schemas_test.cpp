#include "dal/schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx {
namespace {

using fakes::Answer;
using nlohmann::json;

std::vector<schema::PropertyParams> changes(int n) {
  std::vector<schema::PropertyParams> out;
  for (int i = 0; i < n; ++i) {
    schema::PropertyParams c;
    c.ProjectID = "p", c.Source = "s", c.Collection = "c", c.Key = "k" + std::to_string(i), c.Type = "int";
    c.LastSeenAt = Time::fromUnix(1700000000);
    out.push_back(c);
  }
  return out;
}

TEST(SchemaAccess, GetSchemasSendsTheFiltersUnchanged) {
  fakes::JsonRpcServer svc;
  svc.onResult("Schema.Get", json::array({{{"project_id", "p2"}, {"collection", "b"}},
                                          {{"project_id", "p1"}, {"collection", "a"}}}));
  auto d = fakes::makeDal(svc.url());
  auto got = dal::GetSchemas(*d, "w1", {"p1", "p2"}, "^(pages|tracks)$", "id.*[", "web");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].ProjectID, "p2");  // the service's order
  EXPECT_EQ(svc.requests("Schema.Get").at(0).params.dump(),
            R"({"all_properties":true,"collection":"","collection_regex":"^(pages|tracks)$","collections":null,)"
            R"("exclude_properties":false,"only_enabled":false,"project_id":"","project_ids":["p1","p2"],)"
            R"("properties":null,"property":"","property_regex":"id.*[","source":"web","sources":null,)"
            R"("warehouse_id":"w1"})");

  // A workspace without projects: the read is still sent, its list unset.
  ASSERT_TRUE(dal::GetSchemas(*d, "", {}, "", "", ""));
  EXPECT_EQ(svc.requests("Schema.Get").at(1).params["project_ids"], nullptr);
}

TEST(SchemaAccess, GetSchemaTakesTheFirstAndReportsNone) {
  fakes::JsonRpcServer svc;
  svc.onResult("Schema.Get", json::array({{{"project_id", "p1"}, {"source", "first"}}, {{"source", "second"}}}));
  svc.onResult("Schema.Get", json::array());
  svc.onError("Schema.Get", "boom");
  auto d = fakes::makeDal(svc.url());

  auto first = dal::GetSchema(*d, "w", "p1", "web", "pages");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Source, "first");
  const auto params = svc.requests("Schema.Get").at(0).params;
  EXPECT_EQ(params["project_id"], "p1");
  EXPECT_EQ(params["collection"], "pages");
  EXPECT_EQ(params["project_ids"], nullptr);
  EXPECT_EQ(params["all_properties"], true);

  auto none = dal::GetSchema(*d, "w", "p1", "web", "pages");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "not found");
  auto failed = dal::GetSchema(*d, "w", "p1", "web", "pages");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "boom");
}

TEST(SchemaAccess, UpdaterReportsEachFailureAndASummary) {
  struct Case {
    std::string name;
    int changes;
    std::vector<bool> fail;  // per change, by key number; the last repeats
    std::vector<std::string> wantErrors;  // in any order: they come as calls fail
    std::string wantSummary;
  };
  const Case cases[] = {
      {"none", 0, {false}, {}, "successfully updated 0 properties"},
      {"second fails",
       3,
       {false, true, false},
       {"unable to update p::s::c::k1 because no such column"},
       "successfully updated 2 properties, but failed on the rest (check the errors and try running again)"},
      {"all fail",
       2,
       {true},
       {"unable to update p::s::c::k0 because no such column", "unable to update p::s::c::k1 because no such column"},
       "unable to update any properties"},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.onHandler("Schema.Property", [&c](const fakes::Request& r) {
      const size_t i = std::stoul(r.params["key"].get<std::string>().substr(1));
      const bool fails = c.fail[std::min(i, c.fail.size() - 1)];
      return fails ? Answer::error("no such column") : Answer::result({{"success", true}});
    });
    auto d = fakes::makeDal(svc.url());
    fakes::Streams s;
    dal::UpdateSchemaProperties(*d, s.io, changes(c.changes));
    std::vector<std::string> lines;
    std::istringstream out(s.out.str());
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), c.wantSummary) << c.name;
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.wantErrors) << c.name;
    EXPECT_EQ(svc.callCount("Schema.Property"), static_cast<size_t>(c.changes)) << c.name;
  }
}

TEST(SchemaAccess, UpdaterKeepsAHundredInFlightOverReusedConnections) {
  fakes::JsonRpcServer svc;
  std::mutex mu;
  int inFlight = 0, most = 0;
  std::atomic<int> finished{0};
  std::condition_variable full;
  svc.onHandler("Schema.Property", [&](const fakes::Request&) {
    std::unique_lock lock(mu);
    most = std::max(most, ++inFlight);
    // Hold each call until 100 are open at once (or a while has passed), so
    // a bound above 100 would show and the count reached is exact.
    full.wait_for(lock, std::chrono::milliseconds(500), [&] { return inFlight >= 100; });
    full.notify_all();
    --inFlight;
    ++finished;
    return Answer::result({{"success", true}});
  });
  auto d = fakes::makeDal(svc.url());
  fakes::Streams s;
  dal::UpdateSchemaProperties(*d, s.io, changes(250));
  EXPECT_EQ(most, 100);
  EXPECT_EQ(finished.load(), 250);  // the summary came after every call ended
  EXPECT_EQ(s.out.str(), "successfully updated 250 properties\n");
  EXPECT_LE(svc.connectionCount(), 100u);
}

TEST(SchemaAccess, CollectionBatchIsOneCall) {
  fakes::JsonRpcServer svc;
  svc.onResult("Schema.Toggle", {{"success", true}});
  svc.onError("Schema.Toggle", "collection not found");
  auto d = fakes::makeDal(svc.url());
  schema::ToggleParams tp;
  tp.Batch = std::vector<schema::Toggle>{{.ProjectID = "p", .Collection = "a"}, {.ProjectID = "p", .Collection = "b"}};

  fakes::Streams ok;
  ASSERT_TRUE(dal::UpdateSchemaCollections(*d, ok.io, tp));
  EXPECT_EQ(ok.out.str(), "successfully updated 2 collections\n");
  EXPECT_EQ(svc.requests("Schema.Toggle").at(0).params["batch"].size(), 2u);

  fakes::Streams failed;
  auto r = dal::UpdateSchemaCollections(*d, failed.io, tp);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "collection not found");
  EXPECT_EQ(failed.out.str(), "");
}

}  // namespace
}  // namespace qx
