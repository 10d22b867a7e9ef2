/*
 * Builds a command tree with help text and flag parsing in the manner of Go command-line tools.
 * Each command has local and persistent flag sets. A name resolves through the command's own sets,
 * then through its ancestors' persistent sets, nearest first. execute walks non-flag words down
 * the tree and refuses a leftover word at a group. It then parses flags into their targets, and
 * either prints help or runs the command followed by the nearest post-run hook.
 */
#include "cmdline/command.h"

#include <fmt/format.h>

#include <algorithm>

namespace qx::cmdline {
namespace {

// The name column of "Available Commands" is at least this wide, and wider only for a longer
// visible name.
constexpr size_t kMinNamePadding = 11;

std::string rpad(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Trailing blanks and line breaks are cut so that each help section ends without the last flag
// line's own break.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

// Flag lines as Go command-line tools print them: sorted by name, the usage
// column aligned past the longest flag spelling.
std::string flagUsages(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    // Long-only spellings are indented six spaces so that their "--" lines up with the "--" of "
    // -w, --" shorthand spellings.
    std::string left = f->shorthand ? fmt::format("  -{}, --{}", f->shorthand, f->name) : fmt::format("      --{}", f->name);
    if (!f->typeName().empty()) left += " " + std::string(f->typeName());
    // Hidden flags are skipped before the width is measured, so they never widen the column.
    maxlen = std::max(maxlen, left.size());
    std::string right = f->usage;
    if (!f->defaultText.empty()) right += " (default " + f->defaultText + ")";
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (auto& [left, right] : lines) out += rpad(left, maxlen) + "   " + right + "\n";
  return out;
}

// Byte-wise Levenshtein distance kept in two rows; "exprot" against "export" gives 2, from two
// substitutions.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // After the swap, prev holds the row just filled, which is why the result is read from prev.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string quoted(std::string_view s) { return fmt::format("\"{}\"", s); }

// The arguments that name commands, skipping flags and the values of flags
// that take one, as the command finder sees them.
std::vector<std::string> nonFlagArgs(Command& c, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.starts_with("--") && s.find('=') == std::string::npos) {
      Flag* f = c.lookup(std::string_view(s).substr(2));
      if (!f || !f->isBool()) ++i;
    } else if (s.starts_with("-") && s.size() == 2 && s.find('=') == std::string::npos) {
      Flag* f = c.lookupShort(s[1]);
      if (!f || !f->isBool()) ++i;
    } else if (!s.empty() && !s.starts_with("-")) {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace

Command::Command(std::string name, std::string shortHelp, std::string longHelp)
    : name_(std::move(name)), short_(std::move(shortHelp)), long_(std::move(longHelp)) {}

Command& Command::add(std::unique_ptr<Command> child) {
  // Children are kept sorted by name; the returned reference stays valid because sorting moves the
  // owning pointers, not the commands.
  child->parent_ = this;
  Command* added = child.get();
  children_.push_back(std::move(child));
  // Help lists commands alphabetically.
  std::sort(children_.begin(), children_.end(),
            [](const auto& a, const auto& b) { return a->name() < b->name(); });
  return *added;
}

Command* Command::child(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name() == name) return c.get();
  return nullptr;
}

Command* Command::root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

std::string Command::path() const {
  return parent_ ? parent_->path() + " " + name_ : name_;
}

void Command::ensureHelpFlag() {
  // The flag is added only when no local "help" flag exists, so repeated calls register it once.
  if (!local_.find("help")) local_.boolean(&helpRequested_, "help", 'h', false, "help for " + name_);
}

Flag* Command::lookup(std::string_view name) {
  // Local flags count only on this command itself; beyond that, each command's persistent flags
  // are tried nearest first, so a nearer flag shadows a farther one of the same name.
  for (Command* c = this; c; c = c->parent_) {
    if (c == this)
      if (Flag* f = local_.find(name)) return f;
    if (Flag* f = c->persistent_.find(name)) return f;
  }
  return nullptr;
}

Flag* Command::lookupShort(char ch) {
  for (Command* c = this; c; c = c->parent_) {
    if (c == this)
      if (Flag* f = local_.findShort(ch)) return f;
    if (Flag* f = c->persistent_.findShort(ch)) return f;
  }
  return nullptr;
}

std::vector<Flag*> Command::localAndPersistentFlags() {
  std::vector<Flag*> out;
  for (auto& f : local_.all()) out.push_back(f.get());
  for (auto& f : persistent_.all())
    if (!local_.find(f->name)) out.push_back(f.get());
  return out;
}

std::vector<Flag*> Command::inheritedFlags() {
  std::vector<Flag*> out;
  // Ancestors' persistent flags, nearest first; a flag is kept only if a lookup from here resolves
  // its name to that very flag.
  for (Command* c = parent_; c; c = c->parent_)
    for (auto& f : c->persistent_.all()) {
      if (lookup(f->name) != f.get()) continue;  // shadowed by a nearer flag
      out.push_back(f.get());
    }
  return out;
}

std::vector<const Flag*> Command::changedFlags() {
  std::vector<const Flag*> out;
  for (Flag* f : localAndPersistentFlags())
    if (f->changed) out.push_back(f);
  for (Flag* f : inheritedFlags())
    if (f->changed) out.push_back(f);
  return out;
}

std::string Command::usageText() {
  // Registering the help flag here is a side effect that execute relies on before it parses flags.
  ensureHelpFlag();
  auto visible = [](const std::vector<Flag*>& fs) {
    return std::any_of(fs.begin(), fs.end(), [](const Flag* f) { return !f->hidden; });
  };
  auto local = localAndPersistentFlags();
  auto inherited = inheritedFlags();
  std::string s = "Usage:";
  if (runnable())
    s += "\n  " + path() + (argsUsage_.empty() ? "" : " " + argsUsage_) +
         (visible(local) || visible(inherited) ? " [flags]" : "");
  if (!children_.empty()) s += "\n  " + path() + " [command]";
  if (!children_.empty()) {
    size_t pad = kMinNamePadding;
    for (const auto& c : children_)
      if (!c->hidden()) pad = std::max(pad, c->name().size());
    s += "\n\nAvailable Commands:";
    for (const auto& c : children_)
      if (!c->hidden()) s += "\n  " + rpad(c->name(), pad) + " " + c->shortHelp();
  }
  if (visible(local)) s += "\n\nFlags:\n" + trimRight(flagUsages(local));
  if (visible(inherited)) s += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
  if (!children_.empty()) s += "\n\nUse \"" + path() + " [command] --help\" for more information about a command.";
  return s + "\n";
}

std::string Command::helpText() {
  // The long help is preferred and the short help is used when it is empty; the usage text follows
  // after a blank line.
  std::string text = trimRight(long_.empty() ? short_ : long_);
  std::string s = text.empty() ? "" : text + "\n\n";
  return s + usageText();
}

namespace {

struct Parsed {
  std::vector<std::string> positional;
};

// Flags may appear before, between or after positional words; only "--" ends flag parsing, and
// every argument after it is positional.
Result<Parsed> parseFlags(Command& cmd, std::vector<std::string> args) {
  Parsed out;
  auto invalid = [](const Flag& f, std::string_view value, const Error& e) {
    std::string spelled = f.shorthand ? fmt::format("-{}, --{}", f.shorthand, f.name) : "--" + f.name;
    return fail(fmt::format("invalid argument {} for {} flag: {}", quoted(value), quoted(spelled), e.message));
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string s = args[i];
    if (s == "--") {
      out.positional.insert(out.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (s.size() < 2 || s[0] != '-') {
      out.positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      std::string_view body = std::string_view(s).substr(2);
      // "---x" and "--=x" are refused as bad syntax.
      if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + s);
      auto eq = body.find('=');
      std::string name(body.substr(0, eq));
      Flag* f = cmd.lookup(name);
      if (!f) return fail("unknown flag: --" + name);
      std::string value;
      // A boolean long flag without "=" is set to "true" and never takes the next argument, so a
      // boolean "--x false" leaves "false" as a positional word.
      if (eq != std::string_view::npos) value = std::string(body.substr(eq + 1));
      else if (f->isBool()) value = "true";
      else if (i + 1 < args.size()) value = args[++i];
      else return fail("flag needs an argument: " + s);
      if (auto r = f->set(value); !r) return invalid(*f, value, r.error());
      continue;
    }
    // Short flags, possibly grouped: -abc, -fvalue, -f=value, -f value.
    std::string_view shorts = std::string_view(s).substr(1);
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* f = cmd.lookupShort(c);
      if (!f) return fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      std::string value;
      // Within a group each boolean letter is consumed on its own, and the first letter that takes
      // a value ends the group: if v is boolean and w takes a value, "-vwW" sets w to "W", and
      // "-vw W" takes W from the next argument.
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = std::string(shorts.substr(2));
        shorts = {};
      } else if (f->isBool()) {
        value = "true";
        shorts.remove_prefix(1);
      } else if (shorts.size() > 1) {
        value = std::string(shorts.substr(1));
        shorts = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        shorts = {};
      } else {
        return fail(fmt::format("flag needs an argument: '{}' in -{}", c, shorts));
      }
      if (auto r = f->set(value); !r) return invalid(*f, value, r.error());
    }
  }
  return out;
}

}  // namespace

Result<void> execute(Command& root, const std::vector<std::string>& args, IO& io) {
  // The help command is part of every tree, listed with the others.
  if (!root.child("help")) {
    auto help = std::make_unique<Command>(
        "help", "Help about any command",
        "Help provides help for any command in the application.\nSimply type " + root.name() +
            " help [path to command] for full details.");
    help->setArgsUsage("[command]");
    root.add(std::move(help));
  }
  // It writes to the streams of this run: a tree may be run more than once,
  // each time with streams of its own that do not outlive the run.
  Command* rootPtr = &root;
  root.child("help")->setRun([rootPtr, &io](Command&, const std::vector<std::string>& topic) -> Result<void> {
    Command* c = rootPtr;
    // Each topic word must name a child of the previous command; an unknown word prints a notice
    // and the root's usage, and the call still succeeds.
    for (const auto& name : topic) {
      Command* next = c->child(name);
      if (!next) {
        std::string list;
        for (size_t i = 0; i < topic.size(); ++i) list += (i ? " " : "") + topic[i];
        io.out("Unknown help topic [`" + list + "`]\n");
        io.out(rootPtr->usageText());
        return {};
      }
      c = next;
    }
    io.out(c->helpText());
    return {};
  });

  // Find the command: follow leading non-flag arguments down the tree.
  Command* cmd = &root;
  std::vector<std::string> rest = args;
  // names[0] is the first word that is neither a flag nor a flag's value; the search stops when
  // that word names no child of the current command.
  while (true) {
    auto names = nonFlagArgs(*cmd, rest);
    if (names.empty()) break;
    Command* next = cmd->child(names[0]);
    if (!next) break;
    // Remove the first occurrence of the name that is not a flag value.
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == names[0]) {
        rest.erase(rest.begin() + static_cast<long>(i));
        break;
      }
      if (rest[i] == "--") break;
      // Flag values are skipped here the same way nonFlagArgs skips them, so a value that equals
      // the command name is not the occurrence removed.
      if (rest[i].starts_with("--") && rest[i].find('=') == std::string::npos) {
        Flag* f = cmd->lookup(std::string_view(rest[i]).substr(2));
        if (!f || !f->isBool()) ++i;
      } else if (rest[i].starts_with("-") && rest[i].size() == 2) {
        Flag* f = cmd->lookupShort(rest[i][1]);
        if (!f || !f->isBool()) ++i;
      }
    }
    cmd = next;
  }

  // Where the search stopped at a command with subcommands (the root or a
  // group), a leftover word is a mistyped subcommand: refused here, before
  // any flag is parsed or operation runs, so that "schemas exprot" does not
  // run the schema listing and "feature frequncy -w W" does not complain
  // about the flag. A leaf command keeps its positional words.
  if (!cmd->children().empty()) {
    auto names = nonFlagArgs(*cmd, rest);
    if (!names.empty()) {
      std::string msg = fmt::format("unknown command {} for {}", quoted(names[0]), quoted(cmd->path()));
      std::vector<std::string> suggestions;
      for (const auto& c : cmd->children()) {
        if (c->hidden()) continue;
        // Suggestions are the visible children within two edits of the word or beginning with it;
        // for example, "exprot" suggests "export".
        if (editDistance(names[0], c->name()) <= 2 || c->name().starts_with(names[0]))
          suggestions.push_back(c->name());
      }
      if (!suggestions.empty()) {
        msg += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) msg += "\t" + s + "\n";
      }
      return fail(msg);
    }
  }

  cmd->usageText();  // registers the help flag before parsing
  auto parsed = parseFlags(*cmd, rest);
  if (!parsed) return std::unexpected(parsed.error());

  Flag* help = cmd->flags().find("help");
  // A command without its own operation, such as a group, prints its help instead of running.
  if ((help && *std::get<bool*>(help->target)) || !cmd->runnable()) {
    io.out(cmd->helpText());
    return {};
  }
  // A failing operation returns its error, and no post-run hook runs.
  if (auto r = cmd->run_(*cmd, parsed->positional); !r) return r;
  // Only the nearest command up the chain that has a post-run hook runs it, and the hook is given
  // the command that ran along with its positional words.
  for (Command* c = cmd; c; c = c->parent_) {
    if (c->postRun_) return c->postRun_(*cmd, parsed->positional);
  }
  return {};
}

}  // namespace qx::cmdline
