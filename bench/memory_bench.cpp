// Memory of the answer-decoding paths: for each, the peak resident memory of
// a whole process decoding one large answer, minus that of the same process
// decoding a tiny one (the baseline: program, libraries, connections), over
// the answer's size. Goal: at most 4 for every path.
//   objects: `quorvex objects --raw` and the pretty form, on a DynamoDB item
//     holding a list of 2,000,000 numbers (about 26 MB of answer);
//   feature flags: the rulesets answer of the feature-flag service read by
//     its client (this program run as a child, see --feature-flags), 200,000
//     rulesets;
//   schemas export: the 100,000-property "Schema.Get" answer.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "clients/featureflags/client.h"

namespace {

constexpr int kListLength = 2'000'000;
constexpr int kRulesets = 200'000;
constexpr int kSchemas = 1'000;
constexpr int kProperties = 100;
constexpr int kRuns = 3;

const char* kIdentity =
    "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><GetCallerIdentityResult>"
    "<Arn>arn:aws:iam::123456789012:user/bench</Arn><UserId>AIDBENCH</UserId><Account>123456789012</Account>"
    "</GetCallerIdentityResult><ResponseMetadata><RequestId>bench</RequestId></ResponseMetadata>"
    "</GetCallerIdentityResponse>";

std::string itemAnswer(int length) {
  std::string s = R"({"Item":{"__telvane_internal_id":{"S":"id"},"name":{"S":"an object"},"values":{"L":[)";
  for (int i = 0; i < length; ++i) {
    if (i) s += ',';
    s += R"({"N":")" + std::to_string(i * 7 % 1000003) + "\"}";
  }
  return s + "]}}}";
}

std::string rulesetsAnswer(int count) {
  std::string s = R"({"jsonrpc":"2.0","id":"1","error":null,"result":{)";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    if (i % 2)
      s += fmt::format(R"("feature_{:06d}":{{"Type":"Percent","Rules":0.{}}})", i, i % 10);
    else
      s += fmt::format(R"("feature_{:06d}":{{"Type":"GroupPercent","Rules":{{"DefaultPercent":0,"Percents":{{"high":1,"low":0.5}}}}}})", i);
  }
  return s + "}}";
}

std::string schemasAnswer(int schemas) {
  std::string s = R"({"id":1,"error":null,"result":[)";
  for (int c = 0; c < schemas; ++c) {
    if (c) s += ',';
    s += fmt::format(
        R"({{"project_id":"project-00","source":"javascript","collection":"collection_{:04d}","warehouse_id":"w1",)"
        R"("enabled":true,"updated_at":"2024-05-01T10:00:00Z","created_at":"2023-01-01T00:00:00Z","properties":{{)",
        c);
    for (int i = 0; i < kProperties; ++i) {
      if (i) s += ',';
      s += fmt::format(
          R"x("property_{:04d}":{{"enabled":true,"type":"varchar(512)","value_received":"an example value {:04d}",)x"
          R"("last_seen_at":"2024-05-01T10:00:00.123456Z","created_at":"2023-01-01T00:00:00Z"}})",
          i, i);
    }
    s += "}}";
  }
  return s + "]}";
}

struct Answers {
  std::string bigItem, smallItem, bigRulesets, smallRulesets, bigSchemas, smallSchemas;
};

// The fake runs in a process of its own, so the children measured are not
// charged for the answers this process would hold.
pid_t startFake(std::string& url, std::map<std::string, size_t>& sizes) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(ready[0]);
    std::istringstream in(text);
    in >> url;
    std::string name;
    size_t n = 0;
    while (in >> name >> n) sizes[name] = n;
    return pid;
  }
  close(ready[0]);
  Answers a{itemAnswer(kListLength), itemAnswer(1), rulesetsAnswer(kRulesets), rulesetsAnswer(2),
            schemasAnswer(kSchemas), schemasAnswer(1)};
  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(8); };
  // AWS: STS (form bodies) and DynamoDB GetItem. The big item is asked for
  // by the object ID "big", whose internal ID ends in the hexadecimal of
  // its Base64 text "Ymln".
  http.Post("/", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("X-Amz-Target").ends_with(".GetItem")) {
      const bool big = req.body.find("::596d6c6e") != std::string::npos;
      res.set_content(big ? a.bigItem : a.smallItem, "application/x-amz-json-1.0");
    } else {
      res.set_content(kIdentity, "text/xml");
    }
  });
  // JSON-RPC; the feature-flag service at /rpc-big answers the big rulesets.
  http.Post(R"(/rpc(-big)?)", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body);
    const std::string method = body["method"];
    if (method == "FeatureFlag.GetAllRulesets") {
      res.set_content(req.path == "/rpc-big" ? a.bigRulesets : a.smallRulesets, "application/json");
    } else if (method == "FeatureFlag.GetAllWorkspaceTiers") {
      res.set_content(R"({"jsonrpc":"2.0","id":"2","result":{"w1":"high"}})", "application/json");
    } else if (method == "Schema.Get") {
      const bool big = body["params"][0]["warehouse_id"] == "big";
      res.set_content(big ? a.bigSchemas : a.smallSchemas, "application/json");
    } else if (method == "Project.GetOne") {
      res.set_content(R"({"id":1,"error":null,"result":{"id":"project-00","slug":"slug"}})", "application/json");
    } else {
      res.set_content(R"({"id":1,"error":"unexpected method","result":null})", "application/json");
    }
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread serve([&] { http.listen_after_bind(); });
  const std::string line = fmt::format("http://127.0.0.1:{} item {} rulesets {} schemas {}\n", port,
                                       a.bigItem.size(), a.bigRulesets.size(), a.bigSchemas.size());
  (void)!write(ready[1], line.data(), line.size());
  close(ready[1]);
  for (;;) pause();
}

// The child mode: one feature-flag client made against the fake, then exit.
int featureFlagsChild(const char* url) {
  auto client = qx::featureflags::Client::New(url, "bench");
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().message.c_str());
    return 1;
  }
  std::_Exit(0);
}

double peakMB(const qx::bench::ProcessRun& run) { return static_cast<double>(run.maxRSSKiB) / 1024.0; }

struct Figure {
  double big = 0, small = 0, ms = 0;
  int status = 0;
};

template <class F>
Figure measure(F run) {
  std::vector<double> big, small, ms;
  Figure f;
  for (int i = 0; i < kRuns; ++i) {
    auto b = run(true), s = run(false);
    big.push_back(peakMB(b));
    small.push_back(peakMB(s));
    ms.push_back(b.ms);
    if (b.status != 0) f.status = b.status;
    if (s.status != 0) f.status = s.status;
  }
  f.big = qx::bench::median(big);
  f.small = qx::bench::median(small);
  f.ms = qx::bench::median(ms);
  return f;
}

void print(const char* name, const Figure& f, size_t answerBytes) {
  const double answerMB = static_cast<double>(answerBytes) / (1024.0 * 1024.0);
  std::printf("  %-26s answer %7.1f MB  peak %7.1f MB  baseline %6.1f MB  (peak - baseline) / answer %5.2f%s\n",
              name, answerMB, f.big, f.small, (f.big - f.small) / answerMB,
              f.status ? "  (a run failed!)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--feature-flags") == 0) return featureFlagsChild(argv[2]);

  std::string url;
  std::map<std::string, size_t> sizes;
  const pid_t fake = startFake(url, sizes);
  if (fake < 0 || url.empty()) {
    std::printf("memory benchmark: could not start the fake\n");
    return 1;
  }
  const char* other = std::getenv("QUORVEX_BENCH_BINARY");
  const std::string binary = other && *other ? other : QX_BINARY_PATH;
  auto env = qx::bench::loopbackEnv();
  env["AWS_ENDPOINT_URL"] = url;
  env["AWS_REGION"] = "us-east-1";
  env["AWS_ACCESS_KEY_ID"] = "AKIDBENCH";
  env["AWS_SECRET_ACCESS_KEY"] = "bench-secret";
  for (auto& [k, v] : env)
    if (k.ends_with("_ADDR")) v = url + "/rpc";

  std::printf("memory of answer decoding (median of %d whole processes each; goal: at most 4)\n", kRuns);
  if (binary != QX_BINARY_PATH) std::printf("  binary: %s\n", binary.c_str());
  for (bool raw : {true, false}) {
    auto f = measure([&](bool big) {
      std::vector<std::string> args = {"objects", "-p", "p1", "-s", "project", "-c", "c", "-o", big ? "big" : "small"};
      if (raw) args.push_back("--raw");
      return qx::bench::runProcess(binary, args, env);
    });
    print(raw ? "objects --raw" : "objects (pretty)", f, sizes["item"]);
  }
  {
    auto f = measure([&](bool big) {
      return qx::bench::runProcess(argv[0], {"--feature-flags", url + (big ? "/rpc-big" : "/rpc")}, env);
    });
    print("feature-flag rulesets", f, sizes["rulesets"]);
  }
  {
    auto f = measure([&](bool big) {
      return qx::bench::runProcess(binary, {"schemas", "export", "-p", "project-00", "-w", big ? "big" : "small"}, env);
    });
    print("schemas export", f, sizes["schemas"]);
  }
  kill(fake, SIGTERM);
  waitpid(fake, nullptr, 0);
  return 0;
}
