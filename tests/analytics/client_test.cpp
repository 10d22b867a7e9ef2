/*
 * Tests of the analytics client against a fake collector: the shape of a posted batch, checks on
 * events before queuing, the message size limit, batching by count and by interval, retries with
 * their log lines, what close does to a pending pause, and the default backoff curve. Each test
 * builds a Fixture whose options point the client at the collector, fix the clock and the ids, and
 * capture log lines.
 */
#include "analytics/client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/test_support.h"
#include "fakes/collector.h"
#include "wire/codec.h"

namespace qx::analytics {
namespace {

using testing::fixedNow;
using testing::Ids;
using testing::LogLines;

const std::string kLogPrefix = "telvane 2026/12/15 18:30:05 ERROR: ";

struct Fixture {
  fakes::Collector collector;
  LogLines log;
  // Shared so the id source the client calls after the options are moved in is still the fixture's
  // own; the body test shows ids handed out as id-1, id-2 in call order.
  std::shared_ptr<Ids> ids = std::make_shared<Ids>();

  ClientOptions options(int batchSize = 1) {
    ClientOptions o;
    o.endpoint = collector.url();
    o.batchSize = batchSize;
    o.now = fixedNow;
    o.newId = [ids = ids] { return (*ids)(); };
    o.log = log.sink();
    // A pause that only a close ends: a failed send is tried again only when
    // a test asks for it.
    o.backoff = [](int) { return Duration(std::chrono::hours(1)); };
    return o;
  }

  std::unique_ptr<Client> client(ClientOptions o) {
    auto c = Client::make("wk_secret", std::move(o));
    EXPECT_TRUE(c) << c.error().message;
    return std::move(*c);
  }
};

Track event(std::string name, std::string user = "ops") {
  Track t;
  t.Event = std::move(name);
  t.UserId = std::move(user);
  return t;
}

TEST(AnalyticsClient, PostsOneBatchWithEveryMemberInOrder) {
  Fixture f;
  auto c = f.client(f.options());
  Track t = event("quorvex info");
  t.AnonymousId = "anon";
  t.Context = std::map<std::string, nlohmann::json>{{"ip", "0.0.0.0"}};
  t.Properties = std::map<std::string, nlohmann::json>{{"flags", {{"b", 1}, {"a", "<x>"}}}, {"args", {"x"}}};
  t.Integrations = std::map<std::string, nlohmann::json>{{"All", false}};
  ASSERT_TRUE(c->enqueue(t));
  ASSERT_TRUE(c->close());

  auto reqs = f.collector.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/batch");
  EXPECT_EQ(reqs[0].header("User-Agent"), "tallyhub (version: 3.0.0)");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("Authorization"), "Basic d2tfc2VjcmV0Og==");  // "wk_secret:"
  EXPECT_EQ(reqs[0].body,
            R"({"messageId":"id-2","sentAt":"2026-12-15T18:30:05.5Z","batch":[)"
            R"({"type":"track","messageId":"id-1","anonymousId":"anon","userId":"ops","event":"quorvex info",)"
            R"("timestamp":"2026-12-15T18:30:05.5Z","context":{"ip":"0.0.0.0"},)"
            R"("properties":{"args":["x"],"flags":{"a":"\u003cx\u003e","b":1}},"integrations":{"All":false}}],)"
            R"("context":{"library":{"name":"tallyhub","version":"3.0.0"}}})");
  EXPECT_TRUE(f.log.lines().empty());
}

TEST(AnalyticsClient, ChecksEventsBeforeQueuing) {
  struct Case {
    std::string name;
    Track event;
    std::string wantError;  // empty: accepted
  };
  // An empty UserId is accepted when AnonymousId is set, unlike the no user case below.
  Track anonymous = event("quorvex ping", "");
  anonymous.AnonymousId = "a1";
  const Case cases[] = {
      {"no event name", event(""), "analytics.Track.Event: invalid field value: \"\""},
      {"no user", event("quorvex ping", ""), "analytics.Track.UserId: invalid field value: \"\""},
      {"anonymous", anonymous, ""},
  };
  for (const auto& tc : cases) {
    Fixture f;
    auto c = f.client(f.options());
    auto r = c->enqueue(tc.event);
    ASSERT_TRUE(c->close());
    // A rejected event must leave nothing to send, so even after close no request reaches the
    // collector.
    if (tc.wantError.empty()) {
      EXPECT_TRUE(r) << tc.name;
      EXPECT_EQ(f.collector.requests().size(), 1u) << tc.name;
    } else {
      ASSERT_FALSE(r) << tc.name;
      EXPECT_EQ(r.error().message, tc.wantError) << tc.name;
      EXPECT_TRUE(f.collector.requests().empty()) << tc.name;
    }
  }
}

TEST(AnalyticsClient, DropsEventsLargerThanTheLimit) {
  // The encoded size of an event whose one property is n bytes of padding.
  auto padded = [](size_t n) {
    Track t = event("quorvex schemas");
    t.Properties = std::map<std::string, nlohmann::json>{{"pad", std::string(n, 'x')}};
    return t;
  };
  Track filled = padded(0);
  filled.Type = "track";
  filled.MessageId = "id-1";
  filled.Timestamp = fixedNow();
  // The overhead is the encoded size with an empty pad and with type, message id and timestamp
  // filled in as the client fills them, so a pad of size - overhead bytes makes the encoded event
  // exactly size bytes, e.g. an overhead of 150 gives a pad of kMaxMessageBytes - 150.
  const size_t overhead = wire::encode(filled).size();

  for (size_t size : {kMaxMessageBytes, kMaxMessageBytes + 1}) {
    Fixture f;
    auto c = f.client(f.options());
    ASSERT_TRUE(c->enqueue(padded(size - overhead))) << size;
    ASSERT_TRUE(c->close());
    if (size == kMaxMessageBytes) {
      EXPECT_EQ(f.collector.requests().size(), 1u);
      EXPECT_TRUE(f.log.lines().empty());
    } else {
      EXPECT_TRUE(f.collector.requests().empty());
      auto lines = f.log.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with(kLogPrefix + "the message exceeds the maximum allowed size - "
                                                    R"({"type":"track","messageId":"id-1",)"))
          << lines[0].substr(0, 200);
      // The line is the prefix, the 47 bytes of "the message exceeds the maximum allowed size - ",
      // the event's size bytes of text, and a closing newline.
      EXPECT_EQ(lines[0].size(), kLogPrefix.size() + 47 + size + 1);
    }
  }
}

TEST(AnalyticsClient, GathersEventsIntoBatches) {
  // Full batches go at once and the rest at the close.
  {
    Fixture f;
    auto c = f.client(f.options(2));
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(c->enqueue(event(name)));
    ASSERT_TRUE(c->close());
    auto reqs = f.collector.requests();
    ASSERT_EQ(reqs.size(), 2u);
    auto count = [](const fakes::HttpRequest& r) { return nlohmann::json::parse(r.body)["batch"].size(); };
    EXPECT_EQ(count(reqs[0]) + count(reqs[1]), 3u);
    // Either request may carry the full batch of two, so the check accepts both orders.
    EXPECT_TRUE(count(reqs[0]) == 2 || count(reqs[1]) == 2);
  }
  // A partly filled batch goes out when the interval has passed, before any close.
  {
    Fixture f;
    ClientOptions o = f.options(10);
    // With ten events to a batch, only the 20 ms interval can send the single event before close.
    o.interval = std::chrono::milliseconds(20);
    auto c = f.client(o);
    ASSERT_TRUE(c->enqueue(event("a")));
    EXPECT_TRUE(f.collector.waitForRequests(1));
    ASSERT_TRUE(c->close());
    EXPECT_EQ(f.collector.requests().size(), 1u);
  }
}

TEST(AnalyticsClient, TriesAgainWhileOpenThenGivesUp) {
  Fixture f;
  f.collector.answer(503, "busy");
  ClientOptions o = f.options();
  o.backoff = [](int) { return Duration(std::chrono::milliseconds(1)); };
  auto c = f.client(o);
  ASSERT_TRUE(c->enqueue(event("a")));
  // Ten failed attempts plus the drop message make 11 lines; waiting for all of them before close
  // keeps close from cutting the retries short, and the 1 ms backoff keeps the wait brief.
  ASSERT_TRUE(f.log.waitFor(11));
  ASSERT_TRUE(c->close());

  auto reqs = f.collector.requests();
  ASSERT_EQ(reqs.size(), 10u);
  // Every attempt is a request of its own.
  EXPECT_NE(nlohmann::json::parse(reqs[0].body)["messageId"], nlohmann::json::parse(reqs[9].body)["messageId"]);
  auto lines = f.log.lines();
  ASSERT_EQ(lines.size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(lines[i], kLogPrefix + "response 503 Service Unavailable – busy\n");
  EXPECT_EQ(lines[10], kLogPrefix + "1 messages dropped because they failed to be sent after 10 attempts\n");
}

TEST(AnalyticsClient, CloseEndsThePauseBeforeTheNextAttempt) {
  Fixture f;
  f.collector.answer(500, "");
  auto c = f.client(f.options());  // an hour's pause after a failure
  ASSERT_TRUE(c->enqueue(event("a")));
  // Waiting for the first failure's log line puts the client inside its hour-long pause, so the
  // close below must end that pause, leaving one request and a drop line.
  ASSERT_TRUE(f.log.waitFor(1));
  ASSERT_TRUE(c->close());
  EXPECT_EQ(f.collector.requests().size(), 1u);
  auto lines = f.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], kLogPrefix + "1 messages dropped because they failed to be sent and the client was closed\n");
}

TEST(AnalyticsClient, RefusesUseAfterCloseAndBadSettings) {
  Fixture f;
  auto c = f.client(f.options());
  ASSERT_TRUE(c->close());
  EXPECT_FALSE(c->enqueue(event("a")));
  // A second close is refused just as enqueue is.
  EXPECT_FALSE(c->close());
  EXPECT_TRUE(f.collector.requests().empty());

  ClientOptions negative = f.options(-1);
  EXPECT_EQ(Client::make("k", negative).error().message, "invalid batch size: -1");
  ClientOptions backwards = f.options();
  backwards.interval = Duration(-1);
  // A negative interval is refused like a negative batch size; only the latter's message is
  // checked.
  EXPECT_FALSE(Client::make("k", backwards));
}

TEST(AnalyticsBackoff, DoublesFromATenthOfASecondUpToTenSeconds) {
  using std::chrono::milliseconds;
  // Attempt n waits 100 ms times 2 to the n until that passes ten seconds: 6 gives 6400 ms, 7
  // would give 12800 and is held at 10000, and 9 and 200 stay there.
  const std::pair<int, milliseconds> cases[] = {{0, milliseconds(100)},  {1, milliseconds(200)},
                                                {6, milliseconds(6400)}, {7, milliseconds(10000)},
                                                {9, milliseconds(10000)}, {200, milliseconds(10000)}};
  for (const auto& [attempt, want] : cases) EXPECT_EQ(defaultBackoff(attempt), want) << attempt;
}

}  // namespace
}  // namespace qx::analytics
