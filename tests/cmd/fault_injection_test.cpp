// Hostile and broken peers, one command per kind of peer, run through the
// command line as the program runs it. Every fault must end in one error
// message on standard error (or, for the start-up account lookup, in the
// usual warning), with no hang, no crash and no raw service bytes on the
// terminal. Time-outs and the answer size limit are shortened here through
// the service access object's options (1 s, 1 MiB); the program's own are
// 600 s and 256 MiB per call, and 3 s for the whole start-up lookup.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/root.h"
#include "cmd/run_tree.h"
#include "dal/dal.h"
#include "fakes/dal_fixture.h"
#include "fakes/fault_peer.h"
#include "fakes/text.h"

namespace qx::cmd {
namespace {

using fakes::FaultMode;
using fakes::FaultPeer;
using namespace std::chrono_literals;

enum class PeerKind { JsonRpc, STS, ECS };

const char* kindName(PeerKind k) {
  switch (k) {
    case PeerKind::JsonRpc: return "JSON-RPC";
    case PeerKind::STS: return "STS";
    case PeerKind::ECS: return "ECS";
  }
  return "?";
}

// An answer of each kind of peer whose texts, the ones the tool would show,
// hold C1 controls (CSI, which many terminals obey like ESC, and NEL) as raw
// UTF-8: a JSON-RPC error, an ECS refusal, an STS refusal.
struct Injected {
  std::string body, status;
};
Injected controlTextAnswer(PeerKind k) {
  switch (k) {
    case PeerKind::JsonRpc: return {"{\"result\":null,\"error\":\"no \xc2\x9b" "2J\xc2\x85way\",\"id\":1}", "200 OK"};
    case PeerKind::ECS:
      return {"{\"__type\":\"ClientException\",\"message\":\"task \xc2\x9b" "2J\xc2\x85gone\"}", "400 Bad Request"};
    case PeerKind::STS:
      return {"<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no \xc2\x9b"
              "2J\xc2\x85way</Message></Error><RequestId>r1</RequestId></ErrorResponse>",
              "403 Forbidden"};
  }
  return {};
}

// A document nested far past the shared depth limit, in the answer form of
// each kind of peer.
std::string deepAnswer(PeerKind k) {
  constexpr size_t kDepth = 300'000;
  switch (k) {
    case PeerKind::JsonRpc: return R"({"result":)" + fakes::DeepJson(kDepth) + R"(,"error":null,"id":1})";
    case PeerKind::ECS: return R"({"task":)" + fakes::DeepJson(kDepth) + "}";
    case PeerKind::STS: {
      std::string xml = "<GetCallerIdentityResponse><GetCallerIdentityResult>";
      for (size_t i = 0; i < kDepth; ++i) xml += "<x>";
      for (size_t i = 0; i < kDepth; ++i) xml += "</x>";
      return xml + "</GetCallerIdentityResult></GetCallerIdentityResponse>";
    }
  }
  return "";
}

// One second per exchange: short enough to keep the table quick, long enough
// for a loopback answer on a busy machine. One AWS retry shows that retries
// end too.
dal::Options shortOptions() {
  dal::Options o;
  o.rpc.connectTimeout = 1s;
  o.rpc.totalTimeout = 1s;
  o.rpc.maxBodyBytes = 1 << 20;
  o.aws.http = o.rpc;
  o.aws.maxRetries = 1;
  o.aws.sleep = [](std::chrono::milliseconds) {};
  o.accountLookupBudget = 1s;
  return o;
}

struct ProgramRun {
  int status;
  std::string out, err;
};

// The program's start-up and command line, with every JSON-RPC service at
// rpcUrl and AWS at awsUrl. Only the STS row makes the account lookups (the
// others build their service access objects without them, so that a closed
// STS port adds no warnings to their output).
ProgramRun runProgram(PeerKind kind, const std::string& rpcUrl, const std::string& awsUrl,
               const std::vector<std::string>& args) {
  fakes::Streams s;
  const dal::Options options = shortOptions();
  const config::Config config = fakes::fakeConfig(rpcUrl);
  Dals dals;
  if (kind == PeerKind::STS) {
    dals = connectServices(config, fakes::fakeAwsEnv(awsUrl), s.io, options);
  } else {
    for (auto& d : dals) d = dal::build(config, aws::Session(fakes::fakeAwsEnv(awsUrl), options.aws), options.rpc);
  }
  auto tree = buildTree(s.io, dals);
  const int status = runCommandLine(*tree.root, args, s.io);
  return {status, s.out.str(), s.err.str()};
}

using fakes::count;

TEST(FaultInjection, EveryFaultEndsInOneClearMessage) {
  const std::string closed = "http://127.0.0.1:9";
  struct Case {
    PeerKind kind;
    FaultMode mode;
    std::string wantInError;  // for the STS row: nothing (the warning is checked instead)
  };
  const std::vector<Case> cases = {
      {PeerKind::JsonRpc, FaultMode::Silent, "timed out"},
      {PeerKind::JsonRpc, FaultMode::StallAfterHeaders, "timed out"},
      {PeerKind::JsonRpc, FaultMode::ResetMidBody, "Post \"http://127.0.0.1:"},
      {PeerKind::JsonRpc, FaultMode::ServerErrorHtml, "jsonrpc: received non json response, with status 502"},
      {PeerKind::JsonRpc, FaultMode::Garbage, "Post \"http://127.0.0.1:"},
      {PeerKind::JsonRpc, FaultMode::Huge, "answer body larger than 1 MiB"},
      {PeerKind::JsonRpc, FaultMode::DeepNesting, "exceeded max depth"},
      {PeerKind::JsonRpc, FaultMode::ControlText, "no M-^[2JM-^Eway"},
      {PeerKind::ECS, FaultMode::Silent, "timed out"},
      {PeerKind::ECS, FaultMode::StallAfterHeaders, "timed out"},
      {PeerKind::ECS, FaultMode::ResetMidBody, "RequestError: send request failed"},
      {PeerKind::ECS, FaultMode::ServerErrorHtml, "status code: 502"},
      {PeerKind::ECS, FaultMode::Garbage, "RequestError: send request failed"},
      {PeerKind::ECS, FaultMode::Huge, "answer body larger than 1 MiB"},
      {PeerKind::ECS, FaultMode::DeepNesting, "SerializationError: failed decoding JSON response"},
      {PeerKind::ECS, FaultMode::ControlText, "ClientException: task M-^[2JM-^Egone"},
      {PeerKind::STS, FaultMode::Silent, ""},
      {PeerKind::STS, FaultMode::StallAfterHeaders, ""},
      {PeerKind::STS, FaultMode::ResetMidBody, ""},
      {PeerKind::STS, FaultMode::ServerErrorHtml, ""},
      {PeerKind::STS, FaultMode::Garbage, ""},
      {PeerKind::STS, FaultMode::Huge, ""},
      {PeerKind::STS, FaultMode::DeepNesting, ""},
      {PeerKind::STS, FaultMode::ControlText, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kindName(c.kind)) + ", " + fakes::FaultModeName(c.mode));
    const Injected control = controlTextAnswer(c.kind);
    FaultPeer peer(c.mode, c.mode == FaultMode::ControlText ? control.body : deepAnswer(c.kind), control.status);
    ProgramRun r;
    switch (c.kind) {
      case PeerKind::JsonRpc:
        r = runProgram(c.kind, peer.url() + "/rpc", closed, {"info", "-w", "w1"});
        break;
      case PeerKind::ECS:
        r = runProgram(c.kind, closed + "/rpc", peer.url(), {"stop-task", "-c", "warehouses", "-t", "abc"});
        break;
      case PeerKind::STS:
        r = runProgram(c.kind, closed + "/rpc", peer.url(), {"--help"});
        break;
    }

    // No C1 control (C2 80 to C2 9F in UTF-8) of the peer's reaches either
    // stream raw.
    for (const std::string* stream : {&r.out, &r.err})
      for (size_t i = 0; i + 1 < stream->size(); ++i)
        EXPECT_FALSE((*stream)[i] == '\xc2' && static_cast<unsigned char>((*stream)[i + 1]) >= 0x80 &&
                     static_cast<unsigned char>((*stream)[i + 1]) <= 0x9f)
            << *stream;

    if (c.kind == PeerKind::STS) {
      // Start-up goes on as when STS fails: the warning once per service
      // access object, then the command (here the help) as usual.
      EXPECT_EQ(r.status, 0);
      std::string want;
      for (int i = 0; i < 7; ++i) want += "failed to determine AWS account ID from STS credentials\n";
      EXPECT_EQ(r.err, want);
      EXPECT_TRUE(r.out.starts_with("Helps automate common operations")) << r.out.substr(0, 100);
      continue;
    }

    EXPECT_EQ(r.status, 1);
    // One error line: the exit's "Error: " once, at the start of a line
    // (AWS texts hold "RequestError: " and the like inside the message).
    ASSERT_TRUE(r.err.starts_with("Error: ")) << r.err;
    EXPECT_EQ(count(r.err, "\nError: "), 0u) << r.err;
    const std::string message = r.err.substr(0, r.err.find("\n\nUsage:"));
    EXPECT_NE(message.find(c.wantInError), std::string::npos) << message;
    // The message is short and carries no raw control bytes of the peer's.
    EXPECT_LT(message.size(), 400u) << message;
    for (char ch : message)
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t') << message;
    const std::string wantOut = c.kind == PeerKind::ECS ? "Stopping task abc in the warehouses cluster.\n" : "";
    EXPECT_EQ(r.out, wantOut);
  }
}

}  // namespace
}  // namespace qx::cmd

namespace qx::cmd {
namespace {

// STS answering 200 with something other than a caller identity (a captive
// proxy's sign-in page, a JSON body, a cut document) fails the lookup like
// any other fault: the usual warning once per service access object.
TEST(FaultInjection, AnStsAnswerWithoutAnIdentityIsAFailedLookup) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"HTML page", "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head><body>Sign in</body></html>"},
      {"JSON", R"({"Account":"123456789012"})"},
      {"cut XML", "<GetCallerIdentityResponse><GetCallerIdentityResult><Account>1234"},
  };
  std::string want;
  for (int i = 0; i < 7; ++i) want += "failed to determine AWS account ID from STS credentials\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultPeer peer(FaultMode::ControlText, c.body, "200 OK");
    const ProgramRun r = runProgram(PeerKind::STS, "http://127.0.0.1:9/rpc", peer.url(), {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, want);
  }
}

}  // namespace
}  // namespace qx::cmd
