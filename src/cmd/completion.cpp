#include "cmd/completion.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <vector>

#include "cmd/commands.h"

namespace qx::cmd {
namespace {

struct FlagInfo {
  std::string name;
  char shorthand = 0;
  std::string usage;
  bool takesValue = false;
};

// One command of the tree as the scripts see it: its path, its visible
// subcommands and every flag it accepts (its own and those it inherits).
struct Node {
  std::string path;  // "quorvex sync logs"
  std::vector<const cli::Command*> children;
  std::vector<FlagInfo> flags;
};

std::vector<FlagInfo> flagsOf(cli::Command& cmd) {
  std::vector<FlagInfo> out;
  std::set<std::string> seen;
  auto addSet = [&](cli::FlagSet& fs) {
    for (const auto& f : fs.all()) {
      if (f->hidden || !seen.insert(f->name).second) continue;
      out.push_back({f->name, f->shorthand, f->usage, !f->isBool()});
    }
  };
  addSet(cmd.flags());
  addSet(cmd.persistentFlags());
  for (cli::Command* c = cmd.parent(); c; c = c->parent()) addSet(c->persistentFlags());
  if (seen.insert("help").second) out.push_back({"help", 'h', "help for " + cmd.name(), false});
  return out;
}

void collect(cli::Command& cmd, std::vector<Node>& out) {
  Node n{cmd.path(), {}, flagsOf(cmd)};
  for (const auto& c : cmd.children())
    if (!c->hidden()) n.children.push_back(c.get());
  out.push_back(std::move(n));
  for (const auto& c : cmd.children())
    if (!c->hidden()) collect(*c, out);
}

std::vector<Node> nodesOf(cli::Command& root) {
  std::vector<Node> out;
  collect(root, out);
  return out;
}

// A text inside single quotes for bash and zsh.
std::string sq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A text inside single quotes for fish, which allows \' and \\ there.
std::string fishSq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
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
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (i > 1) out += sep;
    out += open.empty() ? sq(nodes[i].path) : std::string(open) + nodes[i].path + std::string(open);
  }
  return out;
}

}  // namespace

std::string bashCompletion(cli::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "_" + root.name();
  std::string s = fmt::format(
      "# bash completion for {0}\n"
      "# Load it into the current shell with:  source <({0} completion bash)\n"
      "{1}() {{\n"
      "  local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" prev=\"\" cmdpath={2} i w\n"
      "  ((COMP_CWORD > 0)) && prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    w=\"${{COMP_WORDS[i]}}\"\n"
      "    case \"$cmdpath $w\" in\n"
      "      {3}) cmdpath=\"$cmdpath $w\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local commands=\"\" flags=\"\" valued=\"\"\n"
      "  case \"$cmdpath\" in\n",
      root.name(), fn, sq(root.name()), nodes.size() > 1 ? pathPatterns(nodes, "", "|") : "''");
  for (const auto& n : nodes) {
    std::string commands, flags, valued;
    for (const auto* c : n.children) commands += (commands.empty() ? "" : " ") + c->name();
    for (const auto& f : n.flags) {
      std::string spelled = "--" + f.name;
      if (f.shorthand) spelled += std::string(" -") + f.shorthand;
      flags += (flags.empty() ? "" : " ") + spelled;
      if (f.takesValue) valued += (valued.empty() ? "" : " ") + spelled;
    }
    s += fmt::format("    {}) commands={}; flags={}; valued={} ;;\n", sq(n.path), sq(commands), sq(flags), sq(valued));
  }
  s += fmt::format(
      "  esac\n"
      "  # The value of a flag: leave it to the shell's default (file names).\n"
      "  if [[ -n \"$prev\" && \" $valued \" == *\" $prev \"* ]]; then\n"
      "    COMPREPLY=()\n"
      "    return 0\n"
      "  fi\n"
      "  if [[ \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      "  fi\n"
      "}}\n"
      "complete -o default -F {} {}\n",
      fn, root.name());
  return s;
}

std::string zshCompletion(cli::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "_" + root.name();
  std::string s = fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "# Load it with:  source <({0} completion zsh)\n"
      "# or save it as _{0} in a folder of $fpath.\n"
      "{1}() {{\n"
      "  local cmdpath={2} w i\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    w=\"${{words[i]}}\"\n"
      "    case \"$cmdpath $w\" in\n"
      "      ({3}) cmdpath=\"$cmdpath $w\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local -a commands flags\n"
      "  case \"$cmdpath\" in\n",
      root.name(), fn, sq(root.name()), nodes.size() > 1 ? pathPatterns(nodes, "", "|") : "''");
  for (const auto& n : nodes) {
    s += "    (" + sq(n.path) + ")\n      commands=(";
    for (const auto* c : n.children) s += " " + sq(c->name() + ":" + firstLine(c->shortHelp()));
    s += " )\n      flags=(";
    for (const auto& f : n.flags) {
      s += " " + sq("--" + f.name + ":" + firstLine(f.usage));
      if (f.shorthand) s += " " + sq(std::string("-") + f.shorthand + ":" + firstLine(f.usage));
    }
    s += " )\n      ;;\n";
  }
  s += fmt::format(
      "  esac\n"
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
      fn, root.name());
  return s;
}

std::string fishCompletion(cli::Command& root) {
  const auto nodes = nodesOf(root);
  const std::string fn = "__" + root.name() + "_path";
  std::string s = fmt::format(
      "# fish completion for {0}\n"
      "# Load it with:  {0} completion fish | source\n"
      "# or save it as ~/.config/fish/completions/{0}.fish\n"
      "function {1}\n"
      "    set -l p {0}\n"
      "    for w in (commandline -opc)[2..-1]\n"
      "        switch \"$p $w\"\n"
      "            case {2}\n"
      "                set p \"$p $w\"\n"
      "        end\n"
      "    end\n"
      "    echo $p\n"
      "end\n"
      "complete -c {0} -f\n",
      root.name(), fn, nodes.size() > 1 ? pathPatterns(nodes, "'", " ") : "''");
  for (const auto& n : nodes) {
    std::string cond = fishSq("test (" + fn + ") = \"" + n.path + "\"");
    for (const auto* c : n.children)
      s += fmt::format("complete -c {} -n {} -a {} -d {}\n", root.name(), cond, c->name(),
                       fishSq(firstLine(c->shortHelp())));
    for (const auto& f : n.flags) {
      s += fmt::format("complete -c {} -n {} -l {}", root.name(), cond, f.name);
      if (f.shorthand) s += std::string(" -s ") + f.shorthand;
      if (f.takesValue) s += " -r -F";
      s += " -d " + fishSq(firstLine(f.usage)) + "\n";
    }
  }
  return s;
}

Result<void> completion(Runner& r, cli::Command& root, const CompletionParams& p) {
  std::string script;
  if (p.Shell == "bash") script = bashCompletion(root);
  else if (p.Shell == "zsh") script = zshCompletion(root);
  else if (p.Shell == "fish") script = fishCompletion(root);
  else return fail(fmt::format("unsupported shell \"{}\": use bash, zsh or fish", p.Shell));
  r.io->out(script);
  return {};
}

std::unique_ptr<cli::Command> newCompletionCommand(Runner& r, cli::Command& root) {
  auto c = std::make_unique<cli::Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for quorvex for bash, zsh or fish.\n\n"
      "  bash:  source <(quorvex completion bash)\n"
      "  zsh:   source <(quorvex completion zsh)\n"
      "  fish:  quorvex completion fish | source");
  c->setHidden(true);
  cli::Command* rootPtr = &root;
  c->setRun([&r, rootPtr](cli::Command&, const std::vector<std::string>& args) -> Result<void> {
    if (args.size() != 1) return fail(fmt::format("accepts 1 arg(s), received {}", args.size()));
    return completion(r, *rootPtr, CompletionParams{args[0]});
  });
  return c;
}

}  // namespace qx::cmd
