// `history` over 200 finished runs makes one "Tasks.List" call per run, one
// after another. Over one kept-alive connection they should cost little more
// than 200 loopback round trips. This compares the command against 200 bare
// JSON-RPC calls to the same fake, which answers at once.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "aws/session.h"
#include "bench_util.h"
#include "clients/jsonrpc/client.h"
#include "cmd/history.h"
#include "config/config.h"
#include "dal/dal.h"

namespace {

constexpr int kRunsInHistory = 200;
// Loopback round trips on a shared machine vary by tens of per cent from one
// moment to the next: many repeats, the two sides taken in turns, and one
// round of each first that is not counted.
constexpr int kRepeats = 21;

std::string historyAnswer() {
  nlohmann::json syncs = nlohmann::json::array();
  for (int i = 0; i < kRunsInHistory; ++i) {
    syncs.push_back({{"WarehouseID", "w1"},
                     {"ProjectID", "p1"},
                     {"RunID", 1561986300 + i * 3600},
                     {"RunType", "run"},
                     {"ReplayRange", nullptr},
                     {"StartedAt", "2019-07-01T13:05:00Z"},
                     {"FinishedAt", "2019-07-01T13:35:00Z"},
                     {"LoaderTaskTag", "loader-" + std::to_string(i)}});
  }
  return nlohmann::json{{"id", 1}, {"result", {{"CompletedSyncs", syncs}}}, {"error", nullptr}}.dump();
}

}  // namespace

int main() {
  const std::string history = historyAnswer();
  const std::string tasks =
      R"({"id":1,"result":{"tasks":[{"taskArn":"arn:aws:ecs:us-east-1:1:task/warehouses/abc","startedAt":"2019-07-01T13:05:00Z","containers":[{"exitCode":0}]}]},"error":null})";
  httplib::Server server;
  server.Post("/rpc", [&](const httplib::Request& req, httplib::Response& res) {
    bool isHistory = req.body.find("TaskRunner.History") != std::string::npos;
    res.set_content(isHistory ? history : tasks, "application/json");
  });
  server.set_tcp_nodelay(true);  // as the services do; otherwise Nagle delays every answer
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/rpc";

  qx::config::Config config = qx::config::defaults();
  for (const auto& k : qx::config::keys())
    if (std::string_view(k.key).ends_with("Addr")) config.*k.field = url;
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "AWS_EC2_METADATA_DISABLED") return "true";
    if (name == "AWS_ENDPOINT_URL") return "http://127.0.0.1:9";
    return std::nullopt;
  };
  auto dal = qx::dal::build(config, qx::aws::Session(env));

  std::vector<double> command, bare;
  auto runCommand = [&] {
    std::ostringstream out, err;
    std::istringstream in;
    qx::IO io(out, err, in, false);
    qx::cmd::Runner runner{dal, &io};
    auto start = std::chrono::steady_clock::now();
    auto r = qx::cmd::History(runner, {"w1", "p1", "run"});
    if (!r) std::fprintf(stderr, "history failed: %s\n", r.error().message.c_str());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  auto runBare = [&] {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRunsInHistory; ++i) (void)dal->ECSState.callRaw("Tasks.List", R"({"startedBy":"x"})");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  runCommand();
  runBare();
  for (int rep = 0; rep < kRepeats; ++rep) {
    if (rep % 2 == 0) {
      command.push_back(runCommand());
      bare.push_back(runBare());
    } else {
      bare.push_back(runBare());
      command.push_back(runCommand());
    }
  }
  server.stop();
  thread.join();

  const double c = qx::bench::median(command), b = qx::bench::median(bare);
  std::printf("history benchmark (median of %d, %d finished runs, fake answering at once)\n", kRepeats,
              kRunsInHistory);
  std::printf("  quorvex history (1 History + %d Tasks.List): %8.2f ms\n", kRunsInHistory, c);
  std::printf("  %d bare JSON-RPC round trips:              %8.2f ms\n", kRunsInHistory, b);
  std::printf("  ratio:                                       %8.2f\n", c / b);
  return 0;
}
