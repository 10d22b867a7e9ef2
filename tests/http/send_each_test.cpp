// Client::sendEach on several event threads: the in-flight bound, the
// callbacks one at a time, requests started in index order, and a stop seen
// by one thread ending every thread's wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/jsonrpc_server.h"
#include "http/http.h"

namespace qx::http {
namespace {

using namespace std::chrono_literals;

// Marks a callback as running; fails the test when two run at once.
class OneAtATime {
 public:
  struct Scope {
    explicit Scope(OneAtATime& o) : o_(o) {
      if (o_.inside_.exchange(true)) o_.overlapped_ = true;
      std::this_thread::sleep_for(50us);  // long enough for another to collide
    }
    ~Scope() { o_.inside_ = false; }
    OneAtATime& o_;
  };
  bool overlapped() const { return overlapped_; }

 private:
  std::atomic<bool> inside_{false};
  std::atomic<bool> overlapped_{false};
};

// The held calls' state outlives the server (declared before it), so a
// connection thread still in the handler never reads a variable that is gone.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, most = 0;
  bool released = false;

  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
};

Request postTo(const fakes::HttpServer& server) {
  Request r;
  r.url = server.baseUrl() + "/each";
  return r;
}

TEST(SendEach, SeveralThreadsKeepTheBoundAndCallBackOneAtATime) {
  constexpr size_t kCount = 120, kWidth = 10;
  Held held;
  fakes::HttpServer server([&](const fakes::HttpRequest& r) {
    std::unique_lock lock(held.mu);
    held.most = std::max(held.most, ++held.inFlight);
    // Hold each call until the bound is reached (or a while has passed), so a
    // bound too high would show and the count reached is exact.
    held.cv.wait_for(lock, 500ms, [&] { return held.inFlight >= static_cast<int>(kWidth); });
    held.cv.notify_all();
    --held.inFlight;
    return fakes::HttpResponse{.body = "answer " + r.body};
  });
  const Client client;
  EachOptions options;
  options.maxInFlight = kWidth;
  options.threads = 3;
  OneAtATime callbacks;
  std::vector<size_t> taken;
  std::map<size_t, std::string> answers;
  std::set<std::thread::id> threads;
  const size_t sent = client.sendEach(
      postTo(server), kCount,
      [&](size_t i, std::string& body) {
        OneAtATime::Scope scope(callbacks);
        taken.push_back(i);
        body = std::to_string(i);
      },
      [&](size_t i, Result<Response> r) {
        OneAtATime::Scope scope(callbacks);
        threads.insert(std::this_thread::get_id());
        EXPECT_FALSE(answers.contains(i)) << i;
        answers[i] = r ? r->body : "error " + r.error().message;
      },
      [&](size_t i) { ADD_FAILURE() << "abandoned " << i; }, options);

  EXPECT_EQ(sent, kCount);
  EXPECT_FALSE(callbacks.overlapped());
  EXPECT_EQ(threads.size(), 3u);  // every thread ended exchanges
  ASSERT_EQ(taken.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(taken[i], i);  // bodies written in index order
    EXPECT_EQ(answers[i], "answer " + std::to_string(i));
  }
  std::lock_guard lock(held.mu);
  EXPECT_EQ(held.most, static_cast<int>(kWidth));
  EXPECT_LE(server.connectionCount(), kWidth);
}

TEST(SendEach, AStopSeenByOneThreadEndsEveryThreadsWait) {
  // No stop descriptor: the stop is seen when call 0 ends, on whichever
  // thread ran it. The calls held on the other thread are abandoned after the
  // grace period rather than waited for until the server lets them go.
  Held held;
  std::atomic<bool> stop{false};
  fakes::HttpServer server([&](const fakes::HttpRequest& r) {
    std::unique_lock lock(held.mu);
    ++held.inFlight;
    held.cv.notify_all();
    if (r.body == "0") {
      held.cv.wait_for(lock, 5s, [&] { return held.inFlight >= 4; });
      stop = true;
      return fakes::HttpResponse{.body = "first"};
    }
    held.cv.wait_for(lock, 5s, [&] { return held.released; });
    return fakes::HttpResponse{.body = "late"};
  });
  const Client client;
  EachOptions options;
  options.maxInFlight = 4;
  options.threads = 2;
  options.stopRequested = [&] { return stop.load(); };
  options.drainTimeout = 100ms;
  OneAtATime callbacks;
  std::map<size_t, std::string> outcomes;
  const size_t sent = client.sendEach(
      postTo(server), 20,
      [&](size_t i, std::string& body) {
        OneAtATime::Scope scope(callbacks);
        body = std::to_string(i);
      },
      [&](size_t i, Result<Response> r) {
        OneAtATime::Scope scope(callbacks);
        outcomes[i] = r ? r->body : "error " + r.error().message;
      },
      [&](size_t i) {
        OneAtATime::Scope scope(callbacks);
        outcomes[i] = "abandoned";
      },
      options);
  held.release();

  EXPECT_EQ(sent, 4u);
  EXPECT_FALSE(callbacks.overlapped());
  const std::map<size_t, std::string> want = {{0, "first"}, {1, "abandoned"}, {2, "abandoned"}, {3, "abandoned"}};
  EXPECT_EQ(outcomes, want);
}

TEST(SendEach, ConnectionsEndedByThePeerAreReplaced) {
  // Every third exchange ends with its connection reset, so sockets are
  // closed and their descriptors come back for new connections while other
  // exchanges run on kept-alive ones.
  fakes::HttpServer server([](const fakes::HttpRequest& r) {
    if (std::stoul(r.body) % 3 == 0) return fakes::HttpResponse{.reset = true};
    return fakes::HttpResponse{.body = "answer " + r.body};
  });
  const Client client;
  EachOptions options;
  options.maxInFlight = 6;
  options.threads = 2;
  std::map<size_t, std::string> answers;
  const size_t sent = client.sendEach(
      postTo(server), 90, [&](size_t i, std::string& body) { body = std::to_string(i); },
      [&](size_t i, Result<Response> r) {
        EXPECT_FALSE(answers.contains(i)) << i;
        answers[i] = r ? r->body : "error";
      },
      [&](size_t i) { ADD_FAILURE() << "abandoned " << i; }, options);
  EXPECT_EQ(sent, 90u);
  ASSERT_EQ(answers.size(), 90u);
  for (size_t i = 0; i < 90; ++i) EXPECT_EQ(answers[i], i % 3 == 0 ? "error" : "answer " + std::to_string(i)) << i;
}

}  // namespace
}  // namespace qx::http
