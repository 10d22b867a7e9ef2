#include "cmd/completion.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "fakes/dal_fixture.h"

namespace qx {
namespace {

// The real command tree, run through the parser so that the help command is
// part of it as it is for an operator.
struct TreeRun {
  fakes::Streams s;
  cmd::Tree tree;
  Result<void> result;

  explicit TreeRun(std::vector<std::string> args) : tree(makeTree(s.io)) {
    result = cmdline::execute(*tree.root, args, s.io);
  }

  static cmd::Tree makeTree(IO& io) {
    cmd::Dals dals;
    for (auto& d : dals) d = fakes::makeDal("http://127.0.0.1:9/rpc");
    return cmd::buildTree(io, dals);
  }
};

// Every visible command below root: its name and its path.
void visibleCommands(const cmdline::Command& c, std::vector<const cmdline::Command*>& out) {
  for (const auto& child : c.children()) {
    if (child->hidden()) continue;
    out.push_back(child.get());
    visibleCommands(*child, out);
  }
}

struct Shell {
  int status;
  std::string out;
};

// Runs a bash script from a file and captures its standard output.
Shell runBash(const std::string& script) {
  char path[] = "/tmp/qx-completion-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << script;
  std::string command = std::string("bash --norc --noprofile ") + path + " 2>&1";
  Shell sh{-1, ""};
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) sh.out.append(buf, n);
    int st = pclose(p);
    sh.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  unlink(path);
  return sh;
}

TEST(Completion, ScriptsNameEveryCommandAndItsFlags) {
  for (std::string shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    TreeRun run({"completion", shell});
    ASSERT_TRUE(run.result) << run.result.error().message;
    const std::string script = run.s.out.str();

    std::vector<const cmdline::Command*> commands;
    visibleCommands(*run.tree.root, commands);
    ASSERT_GT(commands.size(), 15u);
    for (const auto* c : commands) {
      EXPECT_NE(script.find(c->path()), std::string::npos) << c->path();
      for (const auto& f : const_cast<cmdline::Command*>(c)->flags().all())
        EXPECT_NE(script.find(f->name), std::string::npos) << c->path() << " --" << f->name;
    }
    // A hidden command is followed when typed, so that its arguments
    // complete, but never offered; hidden flags stay out of the scripts.
    EXPECT_EQ(script.find("Generate the autocompletion"), std::string::npos);
    EXPECT_EQ(script.find("'completion:"), std::string::npos);   // zsh's offered commands
    EXPECT_EQ(script.find("-a completion "), std::string::npos);  // fish's
    EXPECT_EQ(script.find("write-key"), std::string::npos);
    EXPECT_EQ(script.find("analytics-endpoint"), std::string::npos);
  }
}

TEST(Completion, HiddenFromHelpAndRefusesUnknownShells) {
  TreeRun help({"--help"});
  ASSERT_TRUE(help.result);
  EXPECT_EQ(help.s.out.str().find("completion"), std::string::npos);
  EXPECT_NE(help.s.out.str().find("stop-task"), std::string::npos);

  TreeRun typo({"completio"});
  ASSERT_FALSE(typo.result);
  EXPECT_EQ(typo.result.error().message.find("Did you mean"), std::string::npos);

  for (auto args : std::vector<std::vector<std::string>>{{"completion", "tcsh"}, {"completion"}}) {
    TreeRun run(args);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.s.out.str(), "");
    // Either way the error names the shells it knows.
    EXPECT_NE(run.result.error().message.find("bash, zsh or fish"), std::string::npos) << run.result.error().message;
  }
}

TEST(Completion, BashScriptLoadsAndCompletes) {
  TreeRun run({"completion", "bash"});
  ASSERT_TRUE(run.result);
  const std::string script = run.s.out.str();

  char path[] = "/tmp/qx-completion-script-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << script;
  Shell syntax = runBash(std::string("bash -n ") + path + " && echo ok");
  EXPECT_EQ(syntax.out, "ok\n");

  // What the completion function offers for a command line being typed.
  struct Case {
    std::vector<std::string> words;  // the last one is the word being completed
    std::vector<std::string> want;
    std::vector<std::string> notWanted;
  };
  const Case cases[] = {
      {{"quorvex", ""}, {"sync", "schemas", "stop-task", "help"}, {"completion", "logs"}},
      {{"quorvex", "sy"}, {"sync"}, {"schemas"}},
      {{"quorvex", "sync", ""}, {"logs", "stop", "tasks", "wait"}, {"sync"}},
      {{"quorvex", "-w", "w1", "sync", "ta"}, {"tasks"}, {"wait"}},
      {{"quorvex", "sync", "tasks", "--"}, {"--phase", "--failed", "--warehouse-id", "--help"}, {"--write-key"}},
      {{"quorvex", "stop-task", "-"}, {"--cluster", "-c", "--task", "-t"}, {"--phase"}},
      {{"quorvex", "stop-task", "--cluster", ""}, {}, {"--task", "sync"}},
      // After help, the words name a command.
      {{"quorvex", "help", "sch"}, {"schemas"}, {"sync", "--help"}},
      {{"quorvex", "help", ""}, {"sync", "schemas", "info"}, {"completion", "logs"}},
      {{"quorvex", "help", "schemas", ""}, {"export", "import", "update", "update-collections"}, {"schemas"}},
      {{"quorvex", "help", "sync", "ta"}, {"tasks"}, {"wait"}},
      {{"quorvex", "help", "-"}, {"--help", "-h"}, {"--warehouse-id", "--write-key"}},
      {{"quorvex", "help", "completion", ""}, {}, {"bash", "zsh", "fish"}},
      // The hidden completion command takes the name of a shell.
      {{"quorvex", "completion", ""}, {"bash", "zsh", "fish"}, {"sync", "completion"}},
      {{"quorvex", "completion", "z"}, {"zsh"}, {"bash"}},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " '" + w + "'";
    Shell sh = runBash(std::string("source ") + path + "\nCOMP_WORDS=(" + words + ")\nCOMP_CWORD=" +
                       std::to_string(c.words.size() - 1) + "\n_quorvex\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    SCOPED_TRACE(words);
    EXPECT_EQ(sh.status, 0) << sh.out;
    std::vector<std::string> got;
    size_t start = 0;
    for (size_t nl; (nl = sh.out.find('\n', start)) != std::string::npos; start = nl + 1)
      got.push_back(sh.out.substr(start, nl - start));
    auto has = [&](const std::string& w) { return std::find(got.begin(), got.end(), w) != got.end(); };
    for (const auto& w : c.want) EXPECT_TRUE(has(w)) << w << " in\n" << sh.out;
    for (const auto& w : c.notWanted) EXPECT_FALSE(has(w)) << w << " in\n" << sh.out;
  }
  unlink(path);
}

}  // namespace
}  // namespace qx
