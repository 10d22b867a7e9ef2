// The schemas group at scale, against loopback fakes (the property updater
// has a benchmark of its own, updater_bench.cpp):
//   export and listing: 100,000 properties in 1,000 schemas (one
//     "Schema.Get" answer of about 25 MB) as whole `quorvex schemas export`
//     (CSV) and `quorvex schemas` (tables) processes writing to /dev/null:
//     wall time against the transfer (the same answer fetched from the same
//     fake with libcurl into memory, in this process), and the export's peak
//     resident memory against the answer.
//   import: the exported file read back by `quorvex schemas import` (dry run)
//     against a fake that answers at once: wall time.
#include <curl/curl.h>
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

// The transfer: the export's answer fetched with plain libcurl into memory,
// one new connection per fetch as a process would open it.
double fetchMs(const std::string& url, const std::string& request, size_t& got) {
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const auto start = Clock::now();
  curl_easy_perform(h);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  got = body.size();
  return ms;
}

// fetchMs in a child process: the answer fetched here would stay in this
// process's resident memory and be charged to the peak of every process it
// spawns afterwards.
double fetchMsApart(const std::string& url, const std::string& request, size_t& got) {
  int out[2];
  if (pipe(out) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    size_t n = 0;
    const double ms = fetchMs(url, request, n);
    const std::string line = std::to_string(ms) + " " + std::to_string(n) + "\n";
    (void)!write(out[1], line.data(), line.size());
    _exit(0);
  }
  close(out[1]);
  char buf[128] = {0};
  size_t have = 0;
  for (ssize_t n; have < sizeof buf - 1 && (n = read(out[0], buf + have, sizeof buf - 1 - have)) > 0;)
    have += static_cast<size_t>(n);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  double ms = 0;
  std::istringstream(buf) >> ms >> got;
  return ms;
}

// The fake's own capacity for small calls: sequential calls per second on
// one kept-alive connection.
double smallCallsPerSecond(const std::string& url) {
  constexpr int kCalls = 200;
  CURL* h = curl_easy_init();
  std::string body;
  const std::string request = R"({"method":"Project.GetOne","params":[{"id":"project-00"}],"id":1})";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) curl_easy_perform(h);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  curl_easy_cleanup(h);
  return kCalls / s;
}

void benchExportAndListing() {
  std::string url;
  size_t answerBytes = 0;
  const pid_t fake = startExportFake(url, answerBytes);
  if (fake < 0 || url.empty()) {
    std::printf("schemas export: could not start the fake service\n");
    return;
  }
  // QUORVEX_BENCH_BINARY measures another build (an earlier one, for a
  // before-and-after figure) against the same fake and baseline.
  const char* other = std::getenv("QUORVEX_BENCH_BINARY");
  const std::string binary = other && *other ? other : QX_BINARY_PATH;
  auto env = qx::bench::loopbackEnv();
  for (auto& [k, v] : env)
    if (k.ends_with("_ADDR")) v = url;
  std::vector<std::string> projects;
  std::string projectList;
  for (int p = 0; p < kProjects; ++p) {
    projects.push_back(projectID(p));
    projectList += (p ? "," : "") + projectID(p);
  }
  std::string request = R"({"method":"Schema.Get","params":[{"project_ids":[)";
  for (int p = 0; p < kProjects; ++p) request += (p ? ",\"" : "\"") + projectID(p) + "\"";
  request += R"(],"warehouse_id":"w1"}],"id":1})";

  constexpr int kRuns = 5;
  std::vector<double> exportMs, exportCPU, exportRSS, listMs, transferMs;
  auto run = [&](const std::vector<std::string>& args) {
    return qx::bench::runProcess(binary, args, env, "/dev/null", "/dev/null");
  };
  const auto warm = run({"schemas", "export", "-p", projectList, "-w", "w1"});
  if (warm.status != 0) std::printf("export failed with status %d\n", warm.status);
  if (run({"schemas", "-p", projectList, "-w", "w1"}).status != 0) std::printf("listing failed\n");
  size_t fetched = 0;
  for (int rep = 0; rep < kRuns; ++rep) {
    auto e = run({"schemas", "export", "-p", projectList, "-w", "w1"});
    exportMs.push_back(e.ms);
    exportCPU.push_back(e.cpuMs);
    exportRSS.push_back(static_cast<double>(e.maxRSSKiB) * 1024);
    listMs.push_back(run({"schemas", "-p", projectList, "-w", "w1"}).ms);
    transferMs.push_back(fetchMsApart(url, request, fetched));
  }
  const double calls = smallCallsPerSecond(url);
  kill(fake, SIGTERM);
  waitpid(fake, nullptr, 0);

  const double mb = 1024.0 * 1024.0;
  const double answer = static_cast<double>(answerBytes);
  const double transfer = qx::bench::median(transferMs);
  const double ex = qx::bench::median(exportMs), list = qx::bench::median(listMs);
  const double rss = qx::bench::median(exportRSS);
  std::printf("schemas export and listing (median of %d whole processes; %d schemas, %d properties)\n", kRuns,
              kProjects * kSchemasPerProject, kProjects * kSchemasPerProject * kPropertiesPerSchema);
  if (binary != QX_BINARY_PATH) std::printf("  binary:              %s\n", binary.c_str());
  std::printf("  Schema.Get answer:   %8.1f MB%s\n", answer / mb, fetched == answerBytes ? "" : "  (fetch incomplete!)");
  std::printf("  fake's capacity:     %8.0f MB/s for this answer (the transfer), %.0f small calls/s\n",
              answer / mb / (transfer / 1e3), calls);
  std::printf("  transfer (libcurl):  %8.1f ms   (baseline)\n", transfer);
  std::printf("  export wall time:    %8.1f ms   ratio %5.2f   (goal: at most 2)\n", ex, ex / transfer);
  std::printf("  export CPU time:     %8.1f ms\n", qx::bench::median(exportCPU));
  std::printf("  export peak RSS:     %8.1f MB   ratio to the answer %5.2f   (goal: at most 2)\n", rss / mb,
              rss / answer);
  std::printf("  listing wall time:   %8.1f ms   ratio %5.2f   (goal: at most 3)\n", list, list / transfer);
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

  std::vector<double> importMs, importCPU;
  for (int rep = 0; rep < kRepeats; ++rep) {
    auto i = runQuorvex({"schemas", "import"}, env, csvPath, "/dev/null");
    if (i.status != 0) std::printf("import failed with status %d\n", i.status);
    importMs.push_back(i.ms);
    importCPU.push_back(i.cpuMs);
  }
  unlink(csvPath);
  kill(fake, SIGTERM);
  waitpid(fake, nullptr, 0);

  const double mb = 1024.0 * 1024.0;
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
  benchExportAndListing();
  benchExportImport();
  return 0;
}
