// A mistyped subcommand of a command group, on the real command tree: the
// parser refuses it as the root refuses an unknown command, and nothing
// reaches a service. Before, "schemas exprot" ran the schema listing, "sync
// taks" the status report, "qa stauts" printed the group's help with status
// 0, and "feature frequncy -w W" complained about the flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/root.h"
#include "cmd/run_tree.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

TEST(MistypedCommand, EveryGroupRefusesAnUnknownSubcommandBeforeAnyCall) {
  struct Case {
    std::vector<std::string> args;
    std::string wantError;  // the first line of the error, after "Error: "
    std::string suggestion;  // "" when none is offered
  };
  const std::vector<Case> cases = {
      {{"schemas", "exprot", "-p", "P"}, "unknown command \"exprot\" for \"quorvex schemas\"", "export"},
      {{"sync", "taks", "-w", "W", "-p", "P"}, "unknown command \"taks\" for \"quorvex sync\"", "tasks"},
      {{"sync", "-w", "W", "-p", "P", "wiat"}, "unknown command \"wiat\" for \"quorvex sync\"", "wait"},
      {{"qa", "stauts", "12"}, "unknown command \"stauts\" for \"quorvex qa\"", "status"},
      {{"feature", "frequncy"}, "unknown command \"frequncy\" for \"quorvex feature\"", "frequency"},
      // The flag belongs to the subcommand the operator meant: the command
      // is the fault, not the flag.
      {{"feature", "frequncy", "-w", "W"}, "unknown command \"frequncy\" for \"quorvex feature\"", "frequency"},
      {{"redshift", "vacum", "-w", "W"}, "unknown command \"vacum\" for \"quorvex redshift\"", "vacuum"},
      {{"schemas", "nothing-like-it"}, "unknown command \"nothing-like-it\" for \"quorvex schemas\"", ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    fakes::JsonRpcServer svc;
    fakes::AwsServer aws;
    fakes::Streams s;
    cmd::Dals dals;
    for (auto& d : dals) d = fakes::makeDal(svc.url(), aws.url());
    auto tree = cmd::buildTree(s.io, dals);
    const int status = cmd::runCommandLine(*tree.root, c.args, s.io);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(s.out.str(), "");
    std::string want = "Error: " + c.wantError + "\n";
    if (!c.suggestion.empty()) want += "\nDid you mean this?\n\t" + c.suggestion + "\n";
    want += "\n";
    EXPECT_TRUE(s.err.str().starts_with(want)) << s.err.str();
    // The root's usage follows, as after every error.
    EXPECT_NE(s.err.str().find("\nUsage:\n  quorvex [command]\n"), std::string::npos) << s.err.str();
    EXPECT_TRUE(svc.requests().empty()) << svc.requests().at(0).method;
    EXPECT_TRUE(aws.requests().empty());
  }
}

TEST(MistypedCommand, ObjectsHasNoSubcommandsAndKeepsItsPositionalWords) {
  // objects is a group that runs an operation itself and has no subcommands:
  // as for a leaf, a word after it is accepted and ignored, and the
  // operation runs (it asks for the project).
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  cmd::Dals dals;
  for (auto& d : dals) d = fakes::makeDal(svc.url());
  auto tree = cmd::buildTree(s.io, dals);
  cmd::runCommandLine(*tree.root, {"objects", "lookp", "-p", "P", "-c", "users", "-o", "u1"}, s.io);
  EXPECT_EQ(s.err.str().find("unknown command"), std::string::npos) << s.err.str();
  EXPECT_EQ(svc.callCount("Project.GetOne"), 1u);
}

}  // namespace
}  // namespace qx
