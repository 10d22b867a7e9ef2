// The schemas group at scale, against loopback fakes (the property updater
// has a benchmark of its own, updater_bench.cpp):
//   export: 100,000 properties in 1,000 schemas (one "Schema.Get" answer of
//     about 25 MB) to CSV on /dev/null, as a whole `quorvex schemas export`
//     process: wall time, peak resident memory and its ratio to the answer.
//   import: the exported file read back by `quorvex schemas import` (dry run)
//     against a fake that answers at once: wall time.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProjects = 10;
constexpr int kSchemasPerProject = 100;
constexpr int kPropertiesPerSchema = 100;
constexpr int kRepeats = 3;

struct Server {
  httplib::Server http;
  std::thread thread;
  std::string url;

  explicit Server(std::function<std::string(const std::string& body)> answer) {
    // One thread per kept-alive connection.
    http.new_task_queue = [] { return new httplib::ThreadPool(128); };
    http.set_keep_alive_max_count(1'000'000);
    http.set_tcp_nodelay(true);
    http.Post("/rpc", [answer](const httplib::Request& req, httplib::Response& res) {
      res.set_content(answer(req.body), "application/json");
    });
    const int port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    url = "http://127.0.0.1:" + std::to_string(port) + "/rpc";
  }
  ~Server() {
    http.stop();
    thread.join();
  }
};

std::string envelope(const std::string& result) { return R"({"id":1,"error":null,"result":)" + result + "}"; }

std::string projectID(int p) { return fmt::format("project-{:02d}", p); }

// One schema of the export answer, about 25 KB.
std::string schemaJSON(int p, int c) {
  std::string s = fmt::format(
      R"({{"project_id":"{}","source":"javascript","collection":"collection_{:04d}","warehouse_id":"w1",)"
      R"("enabled":true,"updated_at":"2024-05-01T10:00:00Z","created_at":"2023-01-01T00:00:00Z","properties":{{)",
      projectID(p), c);
  for (int i = 0; i < kPropertiesPerSchema; ++i) {
    if (i > 0) s += ',';
    s += fmt::format(
        R"x("context_page_referrer_property_{:04d}":{{"enabled":{},"type":"varchar(512)",)x"
        R"("value_received":"an example value as it was received by the collector for {:04d}","last_seen_at":"2024-05-01T10:00:00.123456Z",)"
        R"("created_at":"2023-01-01T00:00:00Z"}})",
        i, i % 7 != 0 ? "true" : "false", i);
  }
  return s + "}}";
}

qx::bench::ProcessRun runQuorvex(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                 const std::string& in, const std::string& out) {
  return qx::bench::runProcess(QX_BINARY_PATH, args, env, in, out);
}

// The fake for export and import runs in a process of its own: a child
// started from a process holding the 25 MB answers would be charged that
// memory in its own peak (the spawn shares the parent's memory until exec).
pid_t startExportFake(std::string& url, size_t& answerBytes) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    char buf[128] = {0};
    size_t got = 0;
    for (ssize_t n; got < sizeof buf - 1 && (n = read(ready[0], buf + got, sizeof buf - 1 - got)) > 0;)
      got += static_cast<size_t>(n);
    close(ready[0]);
    std::istringstream in(buf);
    in >> url >> answerBytes;
    return pid;
  }
  close(ready[0]);
  std::map<std::string, std::string> single;  // project + collection -> one-schema answer
  std::string all = "[";
  for (int p = 0; p < kProjects; ++p)
    for (int c = 0; c < kSchemasPerProject; ++c) {
      std::string s = schemaJSON(p, c);
      if (all.size() > 1) all += ',';
      all += s;
      single[projectID(p) + "/" + fmt::format("collection_{:04d}", c)] = envelope("[" + s + "]");
    }
  all += "]";
  const std::string exportAnswer = envelope(all);
  all.clear();
  all.shrink_to_fit();

  Server server([&](const std::string& body) -> std::string {
    auto req = nlohmann::json::parse(body);
    const std::string method = req["method"];
    const auto& params = req["params"][0];
    if (method == "Project.GetOne") {
      const std::string id = params["id"];
      return envelope(nlohmann::json{{"id", id}, {"slug", "slug-" + id}}.dump());
    }
    if (method == "Schema.Get") {
      if (params["project_ids"].is_array()) return exportAnswer;
      auto it = single.find(params["project_id"].get<std::string>() + "/" + params["collection"].get<std::string>());
      return it == single.end() ? envelope("[]") : it->second;
    }
    return R"({"id":1,"result":null,"error":"unexpected method"})";
  });
  const std::string line = server.url + " " + std::to_string(exportAnswer.size()) + "\n";
  (void)!write(ready[1], line.data(), line.size());
  close(ready[1]);
  for (;;) pause();  // until the benchmark ends this process
}

void benchExportImport() {
  std::string url;
  size_t answerBytes = 0;
  const pid_t fake = startExportFake(url, answerBytes);
  if (fake < 0 || url.empty()) {
    std::printf("schemas export: could not start the fake service\n");
    return;
  }

  auto env = qx::bench::loopbackEnv();
  for (auto& [k, v] : env)
    if (k.ends_with("_ADDR")) v = url;
  std::string projects;
  for (int p = 0; p < kProjects; ++p) projects += (p ? "," : "") + projectID(p);
  char csvPath[] = "/tmp/quorvex-schemas-bench-XXXXXX";
  const int fd = mkstemp(csvPath);
  if (fd < 0) return;
  close(fd);

  // The file for the import, and a check that the export works at all.
  auto first = runQuorvex({"schemas", "export", "-p", projects, "-w", "w1"}, env, "/dev/null", csvPath);
  if (first.status != 0) std::printf("export failed with status %d\n", first.status);

  std::vector<double> exportMs, exportCPU, exportRSS, importMs, importCPU;
  for (int rep = 0; rep < kRepeats; ++rep) {
    auto e = runQuorvex({"schemas", "export", "-p", projects, "-w", "w1"}, env, "/dev/null", "/dev/null");
    exportMs.push_back(e.ms);
    exportCPU.push_back(e.cpuMs);
    exportRSS.push_back(static_cast<double>(e.maxRSSKiB) * 1024);
    auto i = runQuorvex({"schemas", "import"}, env, csvPath, "/dev/null");
    if (i.status != 0) std::printf("import failed with status %d\n", i.status);
    importMs.push_back(i.ms);
    importCPU.push_back(i.cpuMs);
  }
  unlink(csvPath);
  kill(fake, SIGTERM);
  waitpid(fake, nullptr, 0);

  const double mb = 1024.0 * 1024.0;
  const double answer = static_cast<double>(answerBytes);
  const double rss = qx::bench::median(exportRSS);
  std::printf("schemas export (median of %d whole processes; %d schemas, %d properties)\n", kRepeats,
              kProjects * kSchemasPerProject, kProjects * kSchemasPerProject * kPropertiesPerSchema);
  std::printf("  Schema.Get answer:   %8.1f MB\n", answer / mb);
  std::printf("  wall time:           %8.1f ms   (goal: under 1000 ms)\n", qx::bench::median(exportMs));
  std::printf("  CPU time:            %8.1f ms\n", qx::bench::median(exportCPU));
  std::printf("  peak resident:       %8.1f MB\n", rss / mb);
  std::printf("  peak / answer:       %8.2f      (goal: under 4)\n", rss / answer);
  std::printf("schemas import --dry-run (median of %d whole processes; the exported file, %d rows)\n", kRepeats,
              kProjects * kSchemasPerProject * (kPropertiesPerSchema + 1));
  std::printf("  wall time:           %8.1f ms   (goal: under 2000 ms)\n", qx::bench::median(importMs));
  std::printf("  CPU time:            %8.1f ms\n", qx::bench::median(importCPU));
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("  (peak of this benchmark process when spawning, counted in each child's peak: %.1f MB)\n",
              static_cast<double>(self.ru_maxrss) * 1024 / mb);
}

}  // namespace

int main() {
  // Export first, while this process is small: a spawned child's peak
  // memory counts this process's peak at the time of the spawn as well.
  benchExportImport();
  return 0;
}
