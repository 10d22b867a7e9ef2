// The Azure SQL connection settings and the secrets-service decrypter with
// its back-off: temporary failures are tried again within 15 minutes, a
// refusal of the service is final at once.
#include "dal/secret_decrypter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// A clock that moves only when the decrypter sleeps.
struct FakeClock {
  // Starts at the clock's zero point and moves only by the waits recorded below, so elapsed time
  // as the decrypter sees it is exactly the sum of its sleeps.
  std::chrono::steady_clock::time_point now{};
  // Each wait the decrypter asked for, in order; its size is the number of retries, one fewer than
  // the tries.
  std::vector<milliseconds> sleeps;

  // Builds the three callables the decrypter uses as its clock: reading the time, sleeping, and a
  // random value fixed at the given number. They capture this, so the FakeClock must outlive any
  // decrypter that uses it.
  dal::BackoffClock clock(double random = 0.5) {
    return {[this] { return now; },
            [this](milliseconds ms) {
              sleeps.push_back(ms);
              // Advancing the time on each sleep is what lets the decrypter's fifteen-minute limit
              // be reached without real waiting.
              now += ms;
            },
            [random] { return random; }};
  }
};

TEST(SecretServiceDecrypter, RetriesOnlyTemporaryFailures) {
  struct Case {
    const char* name;
    // The handler clamps its index at the last answer, so "5xx then success" is served 502, 500,
    // then the result on every later call.
    std::vector<fakes::Answer> answers;  // in order; the last repeats
    std::string wantError;               // empty: "hunter2"
    // The expected sleeps follow from this: one wait between each pair of tries, so 3 calls give 2
    // sleeps and a final answer on the first call gives none.
    size_t wantCalls;
  };
  const std::vector<Case> cases = {
      {"success", {fakes::Answer::result({{"plaintext", "hunter2"}})}, "", 1},
      {"5xx then success",
       {fakes::Answer::raw(502, "<html>bad gateway</html>", "text/html"),
        fakes::Answer::raw(500, R"({"error":"overloaded"})"), fakes::Answer::result({{"plaintext", "hunter2"}})},
       "", 3},
      {"refusal is final", {fakes::Answer::error("AccessDeniedException: no")}, "AccessDeniedException: no", 1},
      {"4xx is final", {fakes::Answer::raw(403, R"({"error":"forbidden"})")}, "jsonrpc: forbidden", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer svc;
    // Held in shared pointers so that every copy of the handler captures the same answer list and
    // the same call counter.
    auto answers = std::make_shared<std::vector<fakes::Answer>>(c.answers);
    auto calls = std::make_shared<size_t>(0);
    svc.onHandler("Secret.Decrypt", [answers, calls](const fakes::Request&) {
      // The counter is read before it is incremented, so calls 0, 1, 2 take answers 0, 1, 2, and
      // any further call stays on the last one.
      return (*answers)[std::min((*calls)++, answers->size() - 1)];
    });
    auto d = fakes::makeDal(svc.url());
    FakeClock clock;
    dal::SecretServiceDecrypter decrypter(*d, clock.clock());
    auto plain = decrypter.Decrypt("CT");
    if (c.wantError.empty()) {
      ASSERT_TRUE(plain) << plain.error().message;
      EXPECT_EQ(*plain, "hunter2");
    } else {
      ASSERT_FALSE(plain);
      EXPECT_EQ(plain.error().message, c.wantError);
    }
    EXPECT_EQ(svc.callCount("Secret.Decrypt"), c.wantCalls);
    // Each case starts a new FakeClock, so this counts only the sleeps of this case's Decrypt
    // call.
    EXPECT_EQ(clock.sleeps.size(), c.wantCalls - 1);
  }
}

TEST(SecretServiceDecrypter, BacksOffUntilFifteenMinutes) {
  // Nothing listens: every try is a transport failure.
  auto d = fakes::makeDal("http://127.0.0.1:9/rpc");
  FakeClock clock;
  dal::SecretServiceDecrypter decrypter(*d, clock.clock(0.5));
  auto plain = decrypter.Decrypt("CT");
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().message.find("127.0.0.1:9"), std::string::npos) << plain.error().message;

  // With the random spread at its middle, the waits are the plain intervals.
  ASSERT_GT(clock.sleeps.size(), 12u);
  // With the random value at 0.5, each interval is 1.5 times the one before: 500, then 750, then
  // 1125 ms.
  EXPECT_EQ(clock.sleeps[0], milliseconds(500));
  EXPECT_EQ(clock.sleeps[1], milliseconds(750));
  EXPECT_EQ(clock.sleeps[2], milliseconds(1125));
  // The intervals keep growing until they reach the 60 s cap, and the last wait is at that cap.
  EXPECT_EQ(clock.sleeps.back(), milliseconds(60'000));
  milliseconds total{0};
  for (auto s : clock.sleeps) total += s;
  EXPECT_LE(total, std::chrono::minutes(15));
  // Together with the check above: the waits fit within 15 minutes, and one more capped wait would
  // not.
  EXPECT_GT(total + milliseconds(60'000), std::chrono::minutes(15));

  // The spread: up to half the interval either way.
  FakeClock low, high;
  // Each temporary decrypter makes one full run against the same unreachable address, so its clock
  // records a whole back-off sequence.
  dal::SecretServiceDecrypter(*d, low.clock(0.0)).Decrypt("CT");
  dal::SecretServiceDecrypter(*d, high.clock(0.999)).Decrypt("CT");
  // The first interval is 500 ms. A random value of 0 gives 500 × 0.5 = 250, and 0.999 gives 500 ×
  // 1.499 = 749.5, kept as 749.
  EXPECT_EQ(low.sleeps[0], milliseconds(250));
  EXPECT_EQ(high.sleeps[0], milliseconds(749));
  // Spread upwards, the long waits still stop at 60 s, and the whole stays
  // within 15 minutes.
  EXPECT_EQ(*std::max_element(high.sleeps.begin(), high.sleeps.end()), milliseconds(60'000));
  // The cap applies after the spread, so even waits pushed upwards never exceed 60 s.
  EXPECT_EQ(high.sleeps.back(), milliseconds(60'000));
  milliseconds highTotal{0};
  for (auto s : high.sleeps) highTotal += s;
  EXPECT_LE(highTotal, std::chrono::minutes(15));
}

// Records what it was asked to decrypt.
struct RecordingDecrypter : azuresql::Decrypter {
  std::vector<std::string> asked;
  // Fails only for "bad". Any other text comes back prefixed with "plain:", so a decrypted
  // password can be told apart from one taken as given.
  Result<std::string> Decrypt(std::string_view ciphertext) override {
    asked.emplace_back(ciphertext);
    if (ciphertext == "bad") return fail("cannot decrypt");
    return "plain:" + std::string(ciphertext);
  }
};

TEST(AzureConnectionSettings, ParseValidateDecrypt) {
  struct Case {
    const char* name;
    json settings;
    bool withDecrypter;
    std::string wantError;
    // Given positionally as Server, Database, Username, Ciphertext, Password, the same fields the
    // tie below compares.
    azuresql::ConnectionSettings want;
  };
  const std::vector<Case> cases = {
      {"plain password", {{"server", "s"}, {"database", "d"}, {"username", "u"}, {"password", "pw"}}, true, "",
       {"s", "d", "u", "", "pw"}},
      {"ciphertext wins", {{"server", "s"}, {"database", "d"}, {"username", "u"}, {"password", "pw"}, {"ciphertext", "c"}},
       true, "", {"s", "d", "u", "c", "plain:c"}},
      {"no decrypter keeps the password",
       {{"server", "s"}, {"database", "d"}, {"username", "u"}, {"password", "pw"}, {"ciphertext", "c"}}, false, "",
       {"s", "d", "u", "c", "pw"}},
      {"weak values", {{"server", "s"}, {"database", 42}, {"username", true}, {"password", 1.5}}, true, "",
       {"s", "42", "true", "", "1.5"}},
      {"missing server", {{"database", "d"}, {"username", "u"}}, true, "invalid connection settings: Server is required", {}},
      {"empty username", {{"server", "s"}, {"database", "d"}, {"username", ""}}, true,
       "invalid connection settings: Username is required", {}},
      {"null database", {{"server", "s"}, {"database", nullptr}, {"username", "u"}}, true,
       "invalid connection settings: Database is required", {}},
      {"object value", {{"server", {{"a", 1}}}, {"database", "d"}, {"username", "u"}}, true,
       "unable to decode connection settings: 'server' is not a text", {}},
      {"decryption fails", {{"server", "s"}, {"database", "d"}, {"username", "u"}, {"ciphertext", "bad"}}, true,
       "cannot decrypt", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDecrypter decrypter;
    // Passing a null decrypter leaves the ciphertext undecrypted, and the plain password stands.
    auto s = azuresql::ParseConnectionSettings(c.settings, c.withDecrypter ? &decrypter : nullptr);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.wantError);
      continue;
    }
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(std::tie(s->Server, s->Database, s->Username, s->Ciphertext, s->Password),
              std::tie(c.want.Server, c.want.Database, c.want.Username, c.want.Ciphertext, c.want.Password));
    // The hostname is the server name with ".database.windows.net" appended.
    EXPECT_EQ(azuresql::Hostname(*s), c.want.Server + ".database.windows.net");
  }
}

}  // namespace
}  // namespace qx
