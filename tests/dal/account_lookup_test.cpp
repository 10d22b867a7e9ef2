// The caller-identity lookup made while each service access object is built.
#include <chrono>

#include <gtest/gtest.h>

#include "dal/dal.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/fault_peer.h"

namespace qx::dal {
namespace {

using namespace std::chrono_literals;

// Counts the failed lookups the data layer reports.
struct Failures {
  int count = 0;
  AccountLookupFailed callback() {
    return [this] { ++count; };
  }
};

Options quickRetries() {
  Options o;
  o.aws.sleep = [](std::chrono::milliseconds) {};
  return o;
}

TEST(AccountLookup, TakesTheAccountFromSTS) {
  fakes::AwsServer aws;
  aws.on("GetCallerIdentity", fakes::AwsAnswer::callerIdentity("123456789012"));
  Failures f;
  auto d = fromConfig(fakes::fakeConfig("http://127.0.0.1:9/rpc"), fakes::fakeAwsEnv(aws.url()), f.callback(),
                      quickRetries());
  EXPECT_EQ(d->AWSAccountID, "123456789012");
  EXPECT_EQ(f.count, 0);
}

// A silent STS endpoint used to hold start-up (even --help) for the whole
// 600 s exchange time-out of each attempt, four attempts per lookup. The
// lookup now ends within its budget, with the connection settings of the
// service calls left as they are, and start-up goes on with the warning.
TEST(AccountLookup, ASilentEndpointEndsWithinTheBudget) {
  fakes::FaultPeer sts(fakes::FaultMode::Silent);
  Options o = quickRetries();
  ASSERT_EQ(o.aws.http.totalTimeout, 600s);
  o.accountLookupBudget = 300ms;
  Failures f;
  auto d = fromConfig(fakes::fakeConfig("http://127.0.0.1:9/rpc"), fakes::fakeAwsEnv(sts.url()), f.callback(), o);
  EXPECT_EQ(d->AWSAccountID, "");
  EXPECT_EQ(f.count, 1);
  EXPECT_LE(sts.requests(), 1u);  // no retry once the budget is spent
}

// Retries of failed lookups stay within the budget too: a refusing endpoint
// is retried as usual, a spent budget starts no further attempt.
TEST(AccountLookup, RetriesStayWithinTheBudget) {
  fakes::AwsServer aws;
  aws.on("GetCallerIdentity", fakes::AwsAnswer::xmlError(503, "ServiceUnavailable", "busy"));
  Failures f;
  auto d = fromConfig(fakes::fakeConfig("http://127.0.0.1:9/rpc"), fakes::fakeAwsEnv(aws.url()), f.callback(),
                      quickRetries());
  EXPECT_EQ(d->AWSAccountID, "");
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(aws.requests().size(), 4u);  // the first attempt and three retries

  fakes::AwsServer spent;
  spent.allowUnused();  // a spent budget may send nothing at all
  spent.on("GetCallerIdentity", fakes::AwsAnswer::xmlError(503, "ServiceUnavailable", "busy"));
  Options o;
  o.accountLookupBudget = 0ms;
  o.aws.sleep = [](std::chrono::milliseconds) { FAIL() << "no wait once the budget is spent"; };
  Failures g;
  fromConfig(fakes::fakeConfig("http://127.0.0.1:9/rpc"), fakes::fakeAwsEnv(spent.url()), g.callback(), o);
  EXPECT_LE(spent.requests().size(), 1u);
  EXPECT_EQ(g.count, 1);
}

}  // namespace
}  // namespace qx::dal
