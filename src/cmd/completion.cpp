/*
 * Generates bash, zsh and fish completion scripts from the live command tree. nodesOf walks the
 * tree once into a flat list of Nodes, with the root first. Each Node holds a path, its visible
 * subcommands, its fixed argument words and its accepted flags. Each generator emits a shell
 * function that follows the typed words down the tree by matching "path word" against every known
 * path, plus a table keyed by path of what to offer there. newCompletionCommand wires the
 * generators to the hidden completion command, which prints the chosen script.
 */
#include "cmd/completion.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <vector>

#include "cmd/commands.h"

namespace qx::cmd {
namespace {

// takesValue is set for every non-boolean flag, whose next word is a value rather than a command
// or a flag.
struct FlagInfo {
  std::string name;
  char shorthand = 0;
  std::string usage;
  bool takesValue = false;
};

constexpr std::string_view kShells[] = {"bash", "zsh", "fish"};

// The word the parser's help command is called by; the words after it name a
// command, so the scripts complete them as command paths.
constexpr std::string_view kHelp = "help";

// One command of the tree as the scripts see it: its path, its visible
// subcommands, the words it takes as its argument when they are a fixed set,
// and every flag it accepts (its own and those it inherits). A hidden
// command is followed when typed, but never offered.
struct Node {
  std::string path;  // "quorvex sync logs"
  std::vector<const cmdline::Command*> children;
  std::vector<std::string> args;  // "bash zsh fish" for completion
  std::vector<FlagInfo> flags;
};

// The words a command takes as its argument, when they are a fixed set: only
// completion's shells.
std::vector<std::string> argsOf(const cmdline::Command& cmd) {
  const cmdline::Command* parent = cmd.parent();
  // Only a command named completion directly under the root qualifies; a completion deeper in the
  // tree gets no argument words.
  if (parent && !parent->parent() && cmd.name() == "completion") return {std::begin(kShells), std::end(kShells)};
  return {};
}

std::vector<FlagInfo> flagsOf(cmdline::Command& cmd) {
  std::vector<FlagInfo> out;
  std::set<std::string> seen;
  auto addSet = [&](cmdline::FlagSet& fs) {
    for (const auto& f : fs.all()) {
      // A hidden flag is skipped before its name is recorded, so a visible flag of the same name
      // from an ancestor still appears; otherwise the first flag seen with a name wins, so a
      // command's own flag shadows an inherited one.
      if (f->hidden || !seen.insert(f->name).second) continue;
      out.push_back({f->name, f->shorthand, f->usage, !f->isBool()});
    }
  };
  addSet(cmd.flags());
  addSet(cmd.persistentFlags());
  for (cmdline::Command* c = cmd.parent(); c; c = c->parent()) addSet(c->persistentFlags());
  // The help entry is added only when no collected flag is already named help.
  if (seen.insert("help").second) out.push_back({"help", 'h', "help for " + cmd.name(), false});
  return out;
}

void collect(cmdline::Command& cmd, std::vector<Node>& out) {
  Node n{cmd.path(), {}, argsOf(cmd), flagsOf(cmd)};
  for (const auto& c : cmd.children())
    if (!c->hidden()) n.children.push_back(c.get());
  out.push_back(std::move(n));
  // The recursion visits hidden children too, so a typed hidden command still gets a Node and can
  // be followed.
  for (const auto& c : cmd.children()) collect(*c, out);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::vector<Node> nodesOf(cmdline::Command& root) {
  std::vector<Node> out;
  collect(root, out);
  return out;
}

// A text inside single quotes for bash and zsh.
std::string sq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A text inside single quotes for fish, which allows \' and \\ there.
std::string fishSq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A backslash is escaped as well: a\b becomes 'a\\b'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The first line of a help text, for the one-line descriptions of zsh and fish.
std::string firstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

// Every path below the root, as case patterns: a word that extends the path
// the script has followed so far moves it one command down.
std::string pathPatterns(const std::vector<Node>& nodes, std::string_view open, std::string_view sep) {
  std::string out;
  // The loop starts at 1 because nodes[0] is the root, where the scripts start rather than a place
  // they move to. For a root quorvex with sync and sync logs, bash gets 'quorvex sync'|'quorvex
  // sync logs'. Flags and flag values match no pattern and leave the path where it is.
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (i > 1) out += sep;
    out += open.empty() ? sq(nodes[i].path) : std::string(open) + nodes[i].path + std::string(open);
  }
  return out;
}

}  // namespace

std::string bashCompletion(cmdline::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "_" + root.name();
  // Placeholders: {0} root name, {1} function name, {2} quoted root name, {3} path patterns, {4}
  // the help word; doubled braces are literal. A tree with only the root gets the pattern '',
  // which never matches because "$cmdpath $w" always contains a space.
  std::string s = fmt::format(
      "# bash completion for {0}\n"
      "# Load it into the current shell with:  source <({0} completion bash)\n"
      "{1}() {{\n"
      "  local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" prev=\"\" cmdpath={2} helping=\"\" i w\n"
      "  ((COMP_CWORD > 0)) && prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    w=\"${{COMP_WORDS[i]}}\"\n"
      "    # After \"{0} {4}\" the words name a command: follow them from the top.\n"
      "    if [[ -z \"$helping\" && \"$cmdpath\" == {2} && \"$w\" == {4} ]]; then\n"
      "      helping=1\n"
      "      continue\n"
      "    fi\n"
      "    case \"$cmdpath $w\" in\n"
      "      {3}) cmdpath=\"$cmdpath $w\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local commands=\"\" args=\"\" flags=\"\" valued=\"\"\n"
      "  case \"$cmdpath\" in\n",
      root.name(), fn, sq(root.name()), nodes.size() > 1 ? pathPatterns(nodes, "", "|") : "''", kHelp);
  for (const auto& n : nodes) {
    std::string commands, flags, valued;
    for (const auto* c : n.children) commands += (commands.empty() ? "" : " ") + c->name();
    for (const auto& f : n.flags) {
      std::string spelled = "--" + f.name;
      if (f.shorthand) spelled += std::string(" -") + f.shorthand;
      flags += (flags.empty() ? "" : " ") + spelled;
      if (f.takesValue) valued += (valued.empty() ? "" : " ") + spelled;
    }
    // Each Node becomes a case arm keyed by its quoted path, setting space-separated word lists;
    // flags lists long and short spellings, and valued lists the spellings that take a value.
    s += fmt::format("    {}) commands={}; args={}; flags={}; valued={} ;;\n", sq(n.path), sq(commands),
                     sq(joined(n.args)), sq(flags), sq(valued));
  }
  // When the previous word is a valued flag, the reply is left empty and complete -o default falls
  // back to file names.
  s += fmt::format(
      "  esac\n"
      "  if [[ -n \"$helping\" ]]; then\n"
      "    args=\"\" flags=\"--help -h\" valued=\"\"\n"
      "  fi\n"
      "  # The value of a flag: leave it to the shell's default (file names).\n"
      "  if [[ -n \"$prev\" && \" $valued \" == *\" $prev \"* ]]; then\n"
      "    COMPREPLY=()\n"
      "    return 0\n"
      "  fi\n"
      "  if [[ \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -W \"$commands $args\" -- \"$cur\"))\n"
      "  fi\n"
      "}}\n"
      "complete -o default -F {} {}\n",
      fn, root.name());
  return s;
}

std::string zshCompletion(cmdline::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "_" + root.name();
  // zsh's words array starts at 1 with the program name, so following starts at 2 and stops before
  // the word under the cursor.
  std::string s = fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "# Load it with:  source <({0} completion zsh)\n"
      "# or save it as _{0} in a folder of $fpath.\n"
      "{1}() {{\n"
      "  local cmdpath={2} helping= w i\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    w=\"${{words[i]}}\"\n"
      "    # After \"{0} {4}\" the words name a command: follow them from the top.\n"
      "    if [[ -z \"$helping\" && \"$cmdpath\" == {2} && \"$w\" == {4} ]]; then\n"
      "      helping=1\n"
      "      continue\n"
      "    fi\n"
      "    case \"$cmdpath $w\" in\n"
      "      ({3}) cmdpath=\"$cmdpath $w\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local -a commands args flags\n"
      "  case \"$cmdpath\" in\n",
      root.name(), fn, sq(root.name()), nodes.size() > 1 ? pathPatterns(nodes, "", "|") : "''", kHelp);
  for (const auto& n : nodes) {
    s += "    (" + sq(n.path) + ")\n      commands=(";
    // Entries are name:description pairs for _describe.
    for (const auto* c : n.children) s += " " + sq(c->name() + ":" + firstLine(c->shortHelp()));
    s += " )\n      args=(";
    for (const auto& a : n.args) s += " " + sq(a);
    s += " )\n      flags=(";
    for (const auto& f : n.flags) {
      s += " " + sq("--" + f.name + ":" + firstLine(f.usage));
      if (f.shorthand) s += " " + sq(std::string("-") + f.shorthand + ":" + firstLine(f.usage));
    }
    s += " )\n      ;;\n";
  }
  // Argument words are offered together with subcommands; when neither exists, file names are
  // completed. The trailing block calls the function when the script runs as its autoloaded body,
  // and registers it with compdef when the script is sourced.
  s += fmt::format(
      "  esac\n"
      "  if [[ -n \"$helping\" ]]; then\n"
      "    args=()\n"
      "    flags=('--help:help for {2}' '-h:help for {2}')\n"
      "  fi\n"
      "  commands+=(\"${{args[@]}}\")\n"
      "  if [[ \"${{words[CURRENT]}}\" == -* ]]; then\n"
      "    _describe -t flags 'flag' flags\n"
      "  elif (( ${{#commands}} )); then\n"
      "    _describe -t commands 'command' commands\n"
      "  else\n"
      "    _files\n"
      "  fi\n"
      "}}\n"
      "if [[ \"${{funcstack[1]}}\" == \"{0}\" ]]; then\n"
      "  {0} \"$@\"\n"
      "else\n"
      "  compdef {0} {1}\n"
      "fi\n",
      fn, root.name(), kHelp);
  return s;
}

std::string fishCompletion(cmdline::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "__" + root.name() + "_path";
  // The path function skips the program name from the tokens before the cursor and prints the
  // path, or help:path after the help word. complete -f turns off file names for every position
  // unless a flag asks for them.
  std::string s = fmt::format(
      "# fish completion for {0}\n"
      "# Load it with:  {0} completion fish | source\n"
      "# or save it as ~/.config/fish/completions/{0}.fish\n"
      "# The command path typed so far; after \"{0} {3}\", whose words name a\n"
      "# command, the path of that command behind \"{3}:\".\n"
      "function {1}\n"
      "    set -l p {0}\n"
      "    set -l helping\n"
      "    for w in (commandline -opc)[2..-1]\n"
      "        if test -z \"$helping\" -a \"$p\" = {0} -a \"$w\" = {3}\n"
      "            set helping 1\n"
      "            continue\n"
      "        end\n"
      "        switch \"$p $w\"\n"
      "            case {2}\n"
      "                set p \"$p $w\"\n"
      "        end\n"
      "    end\n"
      "    if test -n \"$helping\"\n"
      "        echo \"{3}:$p\"\n"
      "    else\n"
      "        echo $p\n"
      "    end\n"
      "end\n"
      "complete -c {0} -f\n",
      root.name(), fn, nodes.size() > 1 ? pathPatterns(nodes, "'", " ") : "''", kHelp);
  for (const auto& n : nodes) {
    // cond matches only the exact path, so flags and argument words are not offered after help.
    // commandCond also accepts help:path, so subcommands are still offered there.
    std::string cond = fishSq("test (" + fn + ") = \"" + n.path + "\"");
    std::string commandCond =
        fishSq("contains -- (" + fn + ") \"" + n.path + "\" \"" + std::string(kHelp) + ":" + n.path + "\"");
    for (const auto* c : n.children)
      s += fmt::format("complete -c {} -n {} -a {} -d {}\n", root.name(), commandCond, c->name(),
                       fishSq(firstLine(c->shortHelp())));
    if (!n.args.empty()) s += fmt::format("complete -c {} -n {} -a {}\n", root.name(), cond, fishSq(joined(n.args)));
    for (const auto& f : n.flags) {
      s += fmt::format("complete -c {} -n {} -l {}", root.name(), cond, f.name);
      if (f.shorthand) s += std::string(" -s ") + f.shorthand;
      // -r makes the flag take an argument, and -F restores file names for that value.
      if (f.takesValue) s += " -r -F";
      s += " -d " + fishSq(firstLine(f.usage)) + "\n";
    }
  }
  return s;
}

Result<void> completion(Runner& r, cmdline::Command& root, const CompletionParams& p) {
  std::string script;
  // Any other name fails before anything is written.
  if (p.Shell == "bash") script = bashCompletion(root);
  else if (p.Shell == "zsh") script = zshCompletion(root);
  else if (p.Shell == "fish") script = fishCompletion(root);
  else return fail(fmt::format("unsupported shell \"{}\": use bash, zsh or fish", p.Shell));
  r.io->out(script);
  return {};
}

std::unique_ptr<cmdline::Command> newCompletionCommand(Runner& r, cmdline::Command& root) {
  auto c = std::make_unique<cmdline::Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for quorvex for bash, zsh or fish.\n\n"
      "  bash:  source <(quorvex completion bash)\n"
      "  zsh:   source <(quorvex completion zsh)\n"
      "  fish:  quorvex completion fish | source");
  c->setHidden(true);
  // The run function keeps r by reference and the root by pointer, so both must outlive the
  // command.
  cmdline::Command* rootPtr = &root;
  c->setRun([&r, rootPtr](cmdline::Command&, const std::vector<std::string>& args) -> Result<void> {
    // Zero or several arguments fail with the count; the single one is passed on as the shell
    // name.
    if (args.size() != 1)
      return fail(fmt::format("accepts 1 arg(s), received {}: the shell, one of bash, zsh or fish", args.size()));
    return completion(r, *rootPtr, CompletionParams{args[0]});
  });
  return c;
}

}  // namespace qx::cmd
