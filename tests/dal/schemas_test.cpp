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

#include "core/interrupt.h"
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

TEST(SchemaAccess, UpdaterReturnsWhatBecameOfEachChange) {
  struct Case {
    std::string name;
    int changes;
    std::vector<bool> fail;  // per change, by key number; the last repeats
    std::vector<size_t> wantFailed;  // in any order: they come as calls fail
  };
  const Case cases[] = {
      {"none", 0, {false}, {}},
      {"second fails", 3, {false, true, false}, {1}},
      {"all fail", 2, {true}, {0, 1}},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // "none" sends no call
    svc.onHandler("Schema.Property", [&c](const fakes::Request& r) {
      const size_t i = std::stoul(r.params["key"].get<std::string>().substr(1));
      const bool fails = c.fail[std::min(i, c.fail.size() - 1)];
      return fails ? Answer::error("no such column k" + std::to_string(i)) : Answer::result({{"success", true}});
    });
    auto d = fakes::makeDal(svc.url());
    std::vector<size_t> told;
    dal::PropertyUpdateOptions options;
    options.onFailure = [&](const dal::PropertyFailure& f) { told.push_back(f.index); };
    const auto got = dal::UpdateSchemaProperties(*d, changes(c.changes), options);

    std::vector<size_t> failed, succeeded = got.succeeded;
    for (const auto& f : got.failed) {
      failed.push_back(f.index);
      EXPECT_EQ(f.error.message, "no such column k" + std::to_string(f.index)) << c.name;
    }
    EXPECT_EQ(told, failed) << c.name;  // told in the order the outcome lists them
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, c.wantFailed) << c.name;
    EXPECT_EQ(succeeded.size() + failed.size(), static_cast<size_t>(c.changes)) << c.name;
    EXPECT_TRUE(got.notSent.empty()) << c.name;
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
  const auto got = dal::UpdateSchemaProperties(*d, changes(250));
  EXPECT_EQ(most, 100);
  EXPECT_EQ(finished.load(), 250);  // it returned after every call ended
  EXPECT_EQ(got.succeeded.size(), 250u);
  EXPECT_LE(svc.connectionCount(), 100u);
}

TEST(SchemaAccess, UpdaterStopsStartingCallsAndGivesUpOnSlowOnes) {
  // Stop is asked for while 100 calls are held open; they stay unanswered
  // past the grace period, so they are given up on and the rest is not sent.
  // The handler's state outlives the server (declared first, destroyed
  // last), so a connection thread still in the handler when the test ends
  // never reads a variable that is gone.
  StopRequest stop;
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0;
  bool released = false;
  fakes::JsonRpcServer svc;
  svc.onHandler("Schema.Property", [&](const fakes::Request&) {
    std::unique_lock lock(mu);
    if (++inFlight == 100) stop.request();
    cv.wait_for(lock, std::chrono::seconds(2), [&] { return released; });
    return Answer::result({{"success", true}});
  });
  auto d = fakes::makeDal(svc.url());
  dal::PropertyUpdateOptions options;
  options.stop = &stop;
  options.drainTimeout = std::chrono::milliseconds(100);
  size_t told = 0;
  options.onFailure = [&](const dal::PropertyFailure&) { ++told; };
  const auto got = dal::UpdateSchemaProperties(*d, changes(250), options);
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();

  EXPECT_TRUE(got.succeeded.empty());
  ASSERT_EQ(got.failed.size(), 100u);
  EXPECT_EQ(told, 100u);
  for (const auto& f : got.failed) {
    EXPECT_TRUE(f.abandoned);
    EXPECT_LT(f.index, 100u);  // sent in list order
    EXPECT_EQ(f.drained, std::chrono::milliseconds(100));  // the grace period they had
  }
  ASSERT_EQ(got.notSent.size(), 150u);
  EXPECT_EQ(got.notSent.front(), 100u);
  EXPECT_EQ(got.notSent.back(), 249u);
  EXPECT_EQ(svc.callCount("Schema.Property"), 100u);
}

TEST(SchemaAccess, CollectionBatchIsOneCall) {
  fakes::JsonRpcServer svc;
  svc.onResult("Schema.Toggle", {{"success", true}});
  svc.onError("Schema.Toggle", "collection not found");
  auto d = fakes::makeDal(svc.url());
  schema::ToggleParams tp;
  tp.Batch = std::vector<schema::Toggle>{{.ProjectID = "p", .Collection = "a"}, {.ProjectID = "p", .Collection = "b"}};

  ASSERT_TRUE(dal::UpdateSchemaCollections(*d, tp));
  EXPECT_EQ(svc.requests("Schema.Toggle").at(0).params["batch"].size(), 2u);

  auto r = dal::UpdateSchemaCollections(*d, tp);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "collection not found");
}

}  // namespace
}  // namespace qx
