// The status line of a long wait, on a pseudo-terminal: shown while a call
// (or a batch of calls) is kept waiting, erased when the answer comes, never
// written when standard error is a pipe. The service is a fake that holds
// each request until the test releases it, and the line's threshold is set
// to zero, so no assertion depends on how long anything takes.
#include "cmd/shared/wait_status.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fakes/jsonrpc_server.h"
#include "http/http.h"

namespace qx::cmd {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kErase = "\r\x1b[K";

// A service that holds every request until release() (later ones are
// answered at once), and says when one is being held.
class HeldService {
 public:
  HeldService()
      : server_([this](const fakes::HttpRequest&) {
          std::unique_lock lock(mu_);
          ++arrived_;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
          return fakes::HttpResponse{.body = R"({"id":1,"result":true,"error":null})"};
        }) {}
  ~HeldService() { release(); }

  std::string url() const { return server_.baseUrl() + "/rpc"; }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  size_t arrived_ = 0;
  bool released_ = false;
  fakes::HttpServer server_;
};

// Both ends of a pseudo-terminal, raw, so what is written is what is read.
// A reader thread keeps taking what is written, so a status line rewritten
// many times never fills the terminal's buffer.
class Pty {
 public:
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, &raw, nullptr), 0);
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard lock(mu_);
        seen_.append(buf, static_cast<size_t>(n));
        grew_.notify_all();
      }
    });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }

  // Waits until what was written holds needle (true), or for a long while (false).
  bool readUntil(std::string_view needle) {
    std::unique_lock lock(mu_);
    return grew_.wait_for(lock, 20s, [&] { return seen_.find(needle) != std::string::npos; });
  }
  // Everything written so far: a marker is written after it and waited for.
  std::string written() {
    const std::string marker = "#mark" + std::to_string(++marks_) + "#";
    EXPECT_EQ(write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    EXPECT_TRUE(readUntil(marker));
    std::lock_guard lock(mu_);
    std::string out = seen_.substr(0, seen_.find(marker));
    seen_.erase(0, seen_.find(marker) + marker.size());
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int marks_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable grew_;
  std::string seen_;
  std::thread reader_;
};

http::Request rpcRequest(const std::string& url) {
  http::Request r;
  r.url = url;
  r.body = R"({"method":"Database.GetOne","params":[{}],"id":1})";
  return r;
}

constexpr WaitStatusOptions kAtOnce{.after = 0ms, .every = 10ms};

TEST(WaitStatus, ACallKeptWaitingIsShownUntilItsAnswerComes) {
  HeldService svc;
  config::Config config = config::defaults();
  config.DBServiceAddr = svc.url();
  Pty pty;
  auto status = showLongWaits(pty.slave(), config, kAtOnce);
  ASSERT_NE(status, nullptr);

  http::Client client;
  auto answer = std::async(std::launch::async, [&] { return client.send(rpcRequest(svc.url())); });
  const std::string line = "\rwaiting for DB_SERVICE_ADDR " + svc.url() + " (";
  EXPECT_TRUE(pty.readUntil(line));
  svc.release();
  ASSERT_TRUE(answer.get());
  // The line is erased before send returns: nothing of it is left after.
  std::string shown = pty.written();
  EXPECT_TRUE(shown.starts_with(line)) << shown;
  EXPECT_TRUE(shown.ends_with(kErase)) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;

  // A call with nothing to wait for leaves the terminal alone.
  status.reset();
  EXPECT_EQ(pty.written(), "");
  auto quick = showLongWaits(pty.slave(), config, {.after = std::chrono::hours(1)});
  ASSERT_TRUE(client.send(rpcRequest(svc.url())));
  quick.reset();
  EXPECT_EQ(pty.written(), "");
}

TEST(WaitStatus, ABatchShowsItsCountsOfTheTotal) {
  HeldService svc;
  config::Config config = config::defaults();
  config.SchemaServiceAddr = svc.url();
  Pty pty;
  auto status = showLongWaits(pty.slave(), config, kAtOnce);
  ASSERT_NE(status, nullptr);

  http::Client client;
  size_t answered = 0;
  auto sent = std::async(std::launch::async, [&] {
    return client.sendEach(
        rpcRequest(svc.url()), 3, [](size_t, std::string& body) { body = "{}"; },
        [&](size_t, Result<http::Response> r) { answered += r ? 1 : 0; }, [](size_t) {},
        {.maxInFlight = 1, .threads = 1});
  });
  // One request in flight at a time: the first is held.
  EXPECT_TRUE(pty.readUntil("waiting for SCHEMA_SERVICE_ADDR " + svc.url() + ": 1 sent, 0 answered, 0 failed, of 3 ("))
      << pty.written();
  svc.release();
  EXPECT_EQ(sent.get(), 3u);
  EXPECT_EQ(answered, 3u);
  const std::string shown = pty.written();
  EXPECT_TRUE(shown.ends_with(kErase)) << shown;
}

TEST(WaitStatus, NothingWhenStandardErrorIsNotATerminal) {
  HeldService svc;
  svc.release();
  config::Config config = config::defaults();
  config.DBServiceAddr = svc.url();
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
  auto status = showLongWaits(pipeFds[1], config, kAtOnce);
  EXPECT_EQ(status, nullptr);
  ASSERT_TRUE(http::Client().send(rpcRequest(svc.url())));
  char c;
  EXPECT_EQ(read(pipeFds[0], &c, 1), -1);  // empty
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(WaitStatus, ServiceOfNamesTheVariableAndHidesThePassword) {
  config::Config config = config::defaults();
  config.DBServiceAddr = "http://127.0.0.1:1/rpc";
  config.PingServiceAddr = "http://127.0.0.1:1";
  config.FeatureFlagServiceAddr = "http://flags:pw@127.0.0.1:2";
  config.UserAgent = "http";  // not an address: never matched
  struct Case {
    std::string_view url;
    std::string_view want;
  } cases[] = {
      {"http://127.0.0.1:1/rpc", "DB_SERVICE_ADDR http://127.0.0.1:1/rpc"},
      {"http://127.0.0.1:1/other", "PING_SERVICE_ADDR http://127.0.0.1:1/other"},
      {"http://flags:pw@127.0.0.1:2/twirp/Flags", "FEATURE_FLAG_SERVICE_ADDR http://flags:xxxxx@127.0.0.1:2/twirp/Flags"},
      {"http://127.0.0.1:3/", "http://127.0.0.1:3/"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceOf(config, c.url), c.want) << c.url;
}

}  // namespace
}  // namespace qx::cmd
