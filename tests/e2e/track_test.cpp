// Usage tracking in the built binary: one event after a successful command,
// none after a failed one, and a failed delivery never changes the exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "e2e/process.h"
#include "fakes/collector.h"

namespace qx::e2e {
namespace {

TEST(TrackE2E, OneEventAfterSuccessNoneAfterFailure) {
  fakes::Collector collector;
  const std::vector<std::string> key = {"--write-key", "wk_secret", "--analytics-endpoint", collector.url()};

  auto args = std::vector<std::string>{"help", "sync"};
  args.insert(args.end(), key.begin(), key.end());
  auto ok = runProcess(args, testEnvironment());
  EXPECT_EQ(ok.status, 0) << ok.err;
  ASSERT_EQ(collector.requests().size(), 1u);
  auto body = nlohmann::json::parse(collector.requests()[0].body);
  const auto& event = body["batch"].at(0);
  EXPECT_EQ(event["event"], "quorvex help");
  EXPECT_FALSE(event["userId"].get<std::string>().empty());
  EXPECT_EQ(event["properties"]["args"], nlohmann::json::array({"sync"}));
  EXPECT_EQ(event["properties"]["flags"], nlohmann::json({{"analytics-endpoint", collector.url()}}));
  // Real IDs and times: random version-4 UUIDs, RFC 3339 with a zone.
  const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::regex rfc3339(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$)");
  for (const auto& id : {event["messageId"], body["messageId"]})
    EXPECT_TRUE(std::regex_match(id.get<std::string>(), uuid4)) << id;
  EXPECT_NE(event["messageId"], body["messageId"]);
  for (const auto& t : {event["timestamp"], body["sentAt"]})
    EXPECT_TRUE(std::regex_match(t.get<std::string>(), rfc3339)) << t;

  // The warehouse cannot be read: the command fails and nothing is sent.
  args = {"ping", "-w", "w1"};
  args.insert(args.end(), key.begin(), key.end());
  auto failed = runProcess(args, testEnvironment());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(collector.requests().size(), 1u);

  // The endpoint answers 500: logged, exit status 0, the key nowhere.
  collector.answer(500, "down");
  args = {"help"};
  args.insert(args.end(), key.begin(), key.end());
  auto undelivered = runProcess(args, testEnvironment());
  EXPECT_EQ(undelivered.status, 0);
  EXPECT_NE(undelivered.err.find(" ERROR: response 500 Internal Server Error – down\n"), std::string::npos)
      << undelivered.err;
  EXPECT_EQ(undelivered.err.find("wk_secret"), std::string::npos);
}

}  // namespace
}  // namespace qx::e2e
