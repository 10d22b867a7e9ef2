// A command tree with Go command-line conventions: nested subcommands,
// persistent flags inherited by every descendant, hidden flags, a help
// command, help and usage text in the familiar layout, and a post-run hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/flags.h"
#include "core/io.h"
#include "core/result.h"

namespace qx::cmdline {

class Command;

// The operation of a command: receives the positional arguments left after
// flag parsing.
using RunFunc = std::function<Result<void>(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  Command(std::string name, std::string shortHelp, std::string longHelp = "");

  const std::string& name() const { return name_; }
  const std::string& shortHelp() const { return short_; }
  const std::string& longHelp() const { return long_; }

  // Flags of this command only.
  FlagSet& flags() { return local_; }
  // Flags of this command and every command below it.
  FlagSet& persistentFlags() { return persistent_; }

  // A hidden command runs as any other but is left out of help listings and
  // command suggestions.
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool hidden() const { return hidden_; }

  // The positional arguments as the usage line shows them after the command's
  // path, as in "quorvex help [command] [flags]"; empty by default.
  void setArgsUsage(std::string args) { argsUsage_ = std::move(args); }

  void setRun(RunFunc run) { run_ = std::move(run); }
  bool runnable() const { return static_cast<bool>(run_); }
  // Runs after a command's operation returned without error. Set on the root,
  // it applies to every command of the tree.
  void setPersistentPostRun(RunFunc hook) { postRun_ = std::move(hook); }

  Command& add(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  Command* parent() const { return parent_; }
  Command* child(std::string_view name) const;

  // "quorvex sync logs"
  std::string path() const;

  // Every flag this command accepts: local, own persistent, then inherited.
  Flag* lookup(std::string_view name);
  Flag* lookupShort(char c);
  // Flags set on the command line for this command, local and inherited.
  std::vector<const Flag*> changedFlags();

  std::string usageText();
  std::string helpText();

  // Parses the command line (without the program name), runs the chosen
  // command and the post-run hook. Help goes to io.out.
  friend Result<void> execute(Command& root, const std::vector<std::string>& args, IO& io);

 private:
  std::vector<Flag*> inheritedFlags();
  std::vector<Flag*> localAndPersistentFlags();
  Command* root();
  void ensureHelpFlag();

  std::string name_, short_, long_, argsUsage_;
  FlagSet local_, persistent_;
  bool helpRequested_ = false;
  bool hidden_ = false;
  RunFunc run_;
  RunFunc postRun_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
};

Result<void> execute(Command& root, const std::vector<std::string>& args, IO& io);

}  // namespace qx::cmdline
