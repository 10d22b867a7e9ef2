// The qa and redshift groups as operators run them from the built binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/process.h"
#include "fakes/jsonrpc_server.h"

namespace qx::e2e {
namespace {

// Each case runs the binary once against the shared fake QA service, while the other services keep
// the loopback defaults of testEnvironment.
TEST(OperationsTest, QAAndRedshiftFromTheCommandLine) {
  fakes::JsonRpcServer qa;
  // The reply describes a finished run, so the first case expects only the Results object,
  // pretty-printed, on standard output.
  qa.onResult("QA.Status", {{"IsRunning", false}, {"ExitCode", 0}, {"Results", {{"rows", 3}}}});
  const auto env = testEnvironment({{"WAREHOUSE_QA_SERVICE_ADDR", qa.url()}});
  struct Case {
    std::vector<std::string> args;
    int wantStatus;
    std::string wantOut;  // a prefix
    std::string wantErr;  // a part
  };
  const std::vector<Case> cases = {
      {{"qa", "status", "7"}, 0, "{\n  \"rows\": 3\n}\n", ""},
      {{"qa", "status", "x y"}, 1, "", "Error: \"x y\" is not a valid QA ID\n\nUsage:\n  quorvex [command]"},
      {{"qa", "run", "-d", "mysql"}, 1, "", "Error: unrecognized db type mysql\n"},
      {{"qa"}, 0, "Manage QA runs", ""},
      {{"redshift"}, 0, "Tools for troubleshooting redshift warehouses", ""},
      {{"redshift", "vacuum"}, 1, "",
       "Error: unable to get warehouse id: either warehouse id or workspace slug is required\n"},
  };
  for (const auto& c : cases) {
    auto r = runProcess(c.args, env);
    EXPECT_EQ(r.status, c.wantStatus) << c.args[0] << ": " << r.err;
    // An empty wantOut or wantErr puts no demand on its stream, since every string starts with and
    // contains the empty string.
    EXPECT_TRUE(r.out.starts_with(c.wantOut)) << r.out;
    EXPECT_NE(r.err.find(c.wantErr), std::string::npos) << r.err;
  }
  // The first recorded QA.Status call comes from the first case, and its ID must arrive as the
  // JSON number 7, not the text "7".
  EXPECT_EQ(qa.requests("QA.Status").at(0).params["ID"], 7);
}

}  // namespace
}  // namespace qx::e2e
