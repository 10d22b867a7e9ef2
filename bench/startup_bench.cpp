// Start-up cost of the binary. Every start builds seven service access
// objects, each asking STS for the caller's account; they are built at the
// same time, so `quorvex --help` should cost about one STS round trip plus
// the process start, not seven. With no credentials anywhere and instance
// metadata disabled, start-up must not wait on the network at all.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "aws/session.h"
#include "aws/sts.h"
#include "bench_util.h"

namespace {

constexpr int kRuns = 15;
constexpr auto kStsDelay = std::chrono::milliseconds(40);

const char* kIdentity =
    "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><GetCallerIdentityResult>"
    "<Arn>arn:aws:iam::123456789012:user/bench</Arn><UserId>AIDBENCH</UserId><Account>123456789012</Account>"
    "</GetCallerIdentityResult><ResponseMetadata><RequestId>bench</RequestId></ResponseMetadata>"
    "</GetCallerIdentityResponse>";

}  // namespace

int main() {
  using namespace qx::bench;
  httplib::Server sts;
  sts.new_task_queue = [] { return new httplib::ThreadPool(16); };
  sts.Post("/", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kStsDelay);
    res.set_content(kIdentity, "text/xml");
  });
  sts.set_tcp_nodelay(true);
  int port = sts.bind_to_any_port("127.0.0.1");
  std::thread server([&] { sts.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  auto withCreds = loopbackEnv();
  withCreds["AWS_ENDPOINT_URL"] = url;
  withCreds["AWS_REGION"] = "us-east-1";
  withCreds["AWS_ACCESS_KEY_ID"] = "AKIDBENCH";
  withCreds["AWS_SECRET_ACCESS_KEY"] = "bench-secret";
  auto noCreds = loopbackEnv();

  // One STS call in-process, as the time an operator would pay once.
  std::vector<double> single;
  for (int i = 0; i < kRuns; ++i) {
    auto env = [&withCreds](std::string_view n) -> std::optional<std::string> {
      auto it = withCreds.find(std::string(n));
      if (it == withCreds.end()) return std::nullopt;
      return it->second;
    };
    qx::aws::Session session(env);
    auto start = std::chrono::steady_clock::now();
    auto account = qx::aws::STS(session).callerAccount();
    single.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!account) std::fprintf(stderr, "STS call failed: %s\n", account.error().message.c_str());
  }

  // The floor of any process start on this machine, measured alongside.
  std::vector<double> bare, help, floor;
  timeProcess(QX_BINARY_PATH, {"--help"}, noCreds);  // warm-up
  timeProcess("/bin/true", {}, noCreds);
  for (int i = 0; i < kRuns; ++i) {
    floor.push_back(timeProcess("/bin/true", {}, noCreds).count());
    bare.push_back(timeProcess(QX_BINARY_PATH, {"--help"}, noCreds).count());
    help.push_back(timeProcess(QX_BINARY_PATH, {"--help"}, withCreds).count());
  }
  sts.stop();
  server.join();

  const double s = median(single), b = median(bare), h = median(help), t = median(floor);
  std::printf("start-up benchmark (median of %d runs, STS answering after %lld ms)\n", kRuns,
              static_cast<long long>(kStsDelay.count()));
  std::printf("  one STS call in-process:                    %8.2f ms\n", s);
  std::printf("  /bin/true:                                  %8.2f ms\n", t);
  std::printf("  quorvex --help, no credentials, no network: %8.2f ms   (target under 5 ms)\n", b);
  std::printf("  ratio of that to /bin/true:                 %8.2f\n", b / t);
  std::printf("  quorvex --help, seven STS lookups:          %8.2f ms   (target under 1.5 x (%.2f + %.2f) = %.2f ms)\n",
              h, s, b, 1.5 * (s + b));
  std::printf("  ratio to one STS call plus process start:   %8.2f\n", h / (s + b));
  return 0;
}
