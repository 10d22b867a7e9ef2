// The schemas export and import as separate processes over real standard
// streams: the exported CSV, with the picker on standard error, imports back
// without changes.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

// A schema service holding "Schema.Property" calls open until told; the test
// presses Ctrl-C (SIGINT to the process) once 100 calls are open.
struct HeldUpdates {
  fakes::JsonRpcServer svc;
  std::mutex mu;
  std::condition_variable cv;
  int open = 0, afterInterrupt = 0;
  bool interrupted = false, released = false;

  HeldUpdates() {
    fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "main", true)});
    // A standing answer: an update by project ID never looks the project up.
    svc.serveResult("Project.GetOne", fakes::project("p1", "web-app"));
    json properties = json::object();
    for (int i = 0; i < 250; ++i)
      properties[fmt::format("p{:03d}", i)] = {
          {"enabled", true}, {"type", "text"}, {"last_seen_at", "2024-05-01T10:00:00Z"}};
    svc.onResult("Schema.Get", json::array({{{"project_id", "p1"},
                                             {"source", "web"},
                                             {"collection", "pages"},
                                             {"warehouse_id", "w1"},
                                             {"enabled", true},
                                             {"properties", properties}}}));
    svc.onHandler("Schema.Property", [this](const fakes::Request&) {
      std::unique_lock lock(mu);
      if (interrupted) ++afterInterrupt;
      ++open;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      return fakes::Answer::result({{"success", true}});
    });
  }
  ~HeldUpdates() { release(); }

  // Presses Ctrl-C presses times once 100 calls are open; then answers them.
  void interruptAtHundred(pid_t pid, int presses) {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return open >= 100; }));
    interrupted = true;
    for (int i = 0; i < presses; ++i) {
      kill(pid, SIGINT);
      // The second press must come after the first has been handled.
      if (i + 1 < presses) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (presses == 1) {
      released = true;
      cv.notify_all();
    }
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

TEST(SchemasEndToEnd, CtrlCDuringAnUpdateReportsWhatWasDoneAndExits130) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"schemas", "update", "-p", "p1", "--type", "int"},
        std::vector<std::string>{"schemas", "import", "--dry-run=false"}}) {
    HeldUpdates f;
    std::string csv = "project_id,source,collection,warehouse_id,property,enabled,type\n";
    for (int i = 0; i < 250; ++i) csv += fmt::format("p1,web,pages,w1,p{:03d},true,int\n", i);
    const auto env = testEnvironment({{"SCHEMA_SERVICE_ADDR", f.svc.url()}, {"DB_SERVICE_ADDR", f.svc.url()}});
    std::thread presser;
    auto got = runProcess(args, env, csv, [&](pid_t pid) {
      presser = std::thread([&f, pid] { f.interruptAtHundred(pid, 1); });
    });
    if (presser.joinable()) presser.join();
    EXPECT_EQ(got.status, 130) << args[1] << "\n" << got.err;
    EXPECT_TRUE(got.out.ends_with("\nsuccessfully updated 100 properties\ninterrupted: 150 properties not sent\n"))
        << args[1] << "\n" << got.out;
    EXPECT_EQ(got.err.find("Error"), std::string::npos) << args[1] << "\n" << got.err;
    EXPECT_EQ(f.svc.callCount("Schema.Property"), 100u) << args[1];
    EXPECT_EQ(f.afterInterrupt, 0) << args[1];
  }
}

TEST(SchemasEndToEnd, SecondCtrlCEndsTheUpdateAtOnce) {
  HeldUpdates f;
  const auto env = testEnvironment({{"SCHEMA_SERVICE_ADDR", f.svc.url()}, {"DB_SERVICE_ADDR", f.svc.url()}});
  std::thread presser;
  auto got = runProcess({"schemas", "update", "-p", "p1", "--type", "int"}, env, "", [&](pid_t pid) {
    presser = std::thread([&f, pid] { f.interruptAtHundred(pid, 2); });
  });
  if (presser.joinable()) presser.join();
  f.release();
  // The calls were still open: the program did not wait for them.
  EXPECT_EQ(got.status, 130);
  EXPECT_EQ(got.out.find("successfully updated"), std::string::npos) << got.out;
}

// An import whose first row fails while a look-ahead lookup of a later row
// hangs: the process reports the row and exits without waiting for the
// lookup, which the service is still holding when the process is gone.
TEST(SchemasEndToEnd, ImportErrorDoesNotWaitForAHungLookup) {
  // Declared before the service, so that they outlive its handler threads.
  std::mutex mu;
  std::condition_variable cv;
  bool hungStarted = false, released = false;
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "main", true)});
  svc.onResult("Project.GetOne", fakes::project("p1", "web-app"));
  svc.onHandler("Schema.Get", [&](const fakes::Request& req) {
    std::unique_lock lock(mu);
    if (req.params["collection"] == "hung") {
      hungStarted = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
      return fakes::Answer::error("too late");
    }
    cv.wait(lock, [&] { return hungStarted; });
    return fakes::Answer::error("refused");
  });
  const auto env = testEnvironment({{"SCHEMA_SERVICE_ADDR", svc.url()}, {"DB_SERVICE_ADDR", svc.url()}});
  const std::string csv =
      "project_id,project_slug,source,collection,warehouse_id,property,enabled,type,created_at,last_seen_at\n"
      "p1,web-app,web,pages,w1,url,true,varchar,,\n"
      "p1,web-app,web,hung,w1,url,true,varchar,,\n";
  auto run = std::async(std::launch::async, [&] { return runProcess({"schemas", "import", "--dry-run=false"}, env, csv); });
  // Only a bound against hanging the suite: the process ends at once.
  const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(ended) << "the process waited for the hung lookup";
    EXPECT_FALSE(released);
    released = true;
    cv.notify_all();
  }
  auto r = run.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: failed to get schema for p1::web::pages: refused\n"), std::string::npos) << r.err;
  EXPECT_EQ(svc.callCount("Schema.Property") + svc.callCount("Schema.Toggle"), 0u);
}

}  // namespace
}  // namespace qx::e2e
