/*
 * Tests the command-line layer: building a command tree, parsing long, short, clustered and valued
 * flags, inheriting persistent flags, running hooks, printing help, and the exact text of parse
 * errors, along with parseDuration. Tree builds one fixed tree. Its Run callbacks record the
 * command path and positional arguments in shared fields, and run() executes it against in-memory
 * streams, returning the result and, when asked, stdout. Each test then checks the bound
 * variables, which commands ran, and how often the root's persistent post-run hook fired.
 */
#include "cmdline/command.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qx::cmdline {
namespace {

// Destinations bound to the flags; each flag writes straight into its field as it is parsed.
struct Params {
  std::string warehouse, runType, text;
  bool raw = false, debug = false, events = false;
  int64_t pipeline = 0;
  Duration window{};
  std::vector<std::string> projects, arr;
};

// A small tree: root with a hidden persistent flag, a leaf with every flag
// kind, and a group with persistent flags and a subcommand.
struct Tree {
  Params p;
  std::string writeKey;
  // Paths of the commands whose Run was called, in order; it keeps growing across calls on the
  // same Tree.
  std::vector<std::string> ran;
  std::vector<std::string> args;
  // Counts calls of the root's persistent post-run hook.
  int hooks = 0;
  // The third argument is the long text that heads the root's help page.
  Command root{"quorvex", "Used for doraredevi v2.", "Helps automate common operations."};

  Tree() {
    // Hidden and persistent, so every subcommand accepts --write-key while no help page lists it.
    root.persistentFlags().string(&writeKey, "write-key", 0, "", "telvane write key").hidden = true;
    // Runs only after a command's Run succeeds. A parse error, a help page or a command without
    // Run leaves the count at zero.
    root.setPersistentPostRun([this](Command&, const std::vector<std::string>&) -> Result<void> {
      ++hooks;
      return {};
    });
    auto leaf = std::make_unique<Command>("info", "Print info");
    leaf->flags().string(&p.warehouse, "warehouse-id", 'w', "", "warehouse");
    leaf->flags().boolean(&p.raw, "raw", 'r', false, "print raw JSON");
    leaf->flags().boolean(&p.debug, "debug", 'd', false, "debug");
    leaf->flags().boolean(&p.events, "only-events", 'e', false, "events");
    leaf->flags().int64(&p.pipeline, "pipeline", 'p', 0, "connector pipeline version");
    // A shorthand of 0 means the flag has only a long form, shown in help as "--window".
    leaf->flags().duration(&p.window, "window", 0, Duration(0), "dedupe window");
    // stringList splits each value on commas with CSV-style quoting, while stringArray keeps each
    // value whole. Both append on every repeat.
    leaf->flags().stringList(&p.projects, "project-id", 'P', "projects");
    leaf->flags().stringArray(&p.arr, "arr", 'a', "array");
    leaf->setRun([this](Command& c, const std::vector<std::string>& a) -> Result<void> {
      ran.push_back(c.path());
      args = a;
      return {};
    });
    root.add(std::move(leaf));
    auto group = std::make_unique<Command>("sync", "Manage individual connector syncs");
    // Persistent on the group, so logs inherits -t with its default "run".
    group->persistentFlags().string(&p.runType, "run-type", 't', "run", "use 'replay' to get latest replay");
    group->setRun([this](Command& c, const std::vector<std::string>&) -> Result<void> {
      ran.push_back(c.path());
      return {};
    });
    auto logs = std::make_unique<Command>("logs", "Print logs for the sync.");
    // Logs reuses -P, which info uses for project-id; shorthands only clash within one command's
    // visible flags.
    logs->flags().string(&p.text, "phase", 'P', "loader", "show logs for the given phase");
    logs->setRun([this](Command& c, const std::vector<std::string>&) -> Result<void> {
      ran.push_back(c.path());
      return {};
    });
    group->add(std::move(logs));
    root.add(std::move(group));
    // A command with no Run prints its help instead of running.
    root.add(std::make_unique<Command>("feature", "Toggle warehouse related features"));
  }

  // Fresh streams and empty stdin for every call, so output from one run never leaks into the
  // next.
  Result<void> run(std::vector<std::string> args, std::string* out = nullptr) {
    std::ostringstream o, e;
    std::istringstream in;
    IO io(o, e, in, false);
    auto r = execute(root, args, io);
    if (out) *out = o.str();
    return r;
  }
};

TEST(CommandTest, ParsesEveryFlagForm) {
  Tree t;
  // Trace: "0x10" parses as 16, "-rde" sets three bools, "x" is positional between flags, and
  // "1h30m" gives 90 minutes. -P yields "a" and "b,c", and --project-id=d appends "d". "-aone"
  // carries its value attached, "two,three" stays whole, and "--" ends flag parsing, so "-z"
  // becomes positional.
  ASSERT_TRUE(t.run({"info", "-w", "W1", "--pipeline=0x10", "-rde", "x", "--window", "1h30m", "-P", "a,\"b,c\"",
                     "--project-id=d", "-aone", "-a", "two,three", "--", "-z"}));
  EXPECT_EQ(t.p.warehouse, "W1");
  EXPECT_EQ(t.p.pipeline, 16);
  EXPECT_TRUE(t.p.raw && t.p.debug && t.p.events);
  EXPECT_EQ(t.p.window, std::chrono::minutes(90));
  EXPECT_EQ(t.p.projects, (std::vector<std::string>{"a", "b,c", "d"}));
  EXPECT_EQ(t.p.arr, (std::vector<std::string>{"one", "two,three"}));
  EXPECT_EQ(t.args, (std::vector<std::string>{"x", "-z"}));
  EXPECT_EQ(t.hooks, 1);
}

TEST(CommandTest, BoolsTakeExplicitValuesOnlyWithEquals) {
  Tree t;
  // A bool takes a value only after "=", so the "false" after --only-events sets it true and
  // becomes a positional word.
  ASSERT_TRUE(t.run({"info", "--raw=false", "-d=true", "--only-events", "false"}));
  EXPECT_FALSE(t.p.raw);
  EXPECT_TRUE(t.p.debug);
  EXPECT_TRUE(t.p.events);
  EXPECT_EQ(t.args, (std::vector<std::string>{"false"}));
}

TEST(CommandTest, FlagsBeforeSubcommandAndInheritedPersistentFlags) {
  Tree t;
  // A group's flag may come before the subcommand word, and the root's write-key is accepted after
  // it. Phase keeps its default "loader".
  ASSERT_TRUE(t.run({"sync", "-t", "replay", "logs", "--write-key", "k"}));
  EXPECT_EQ(t.ran, (std::vector<std::string>{"quorvex sync logs"}));
  EXPECT_EQ(t.p.runType, "replay");
  EXPECT_EQ(t.writeKey, "k");
  EXPECT_EQ(t.p.text, "loader");
  // A leaf keeps its positional words; a group with subcommands refuses them
  // (Errors below).
  ASSERT_TRUE(t.run({"sync", "logs", "extra", "args"}));
  EXPECT_EQ(t.ran.back(), "quorvex sync logs");
}

TEST(CommandTest, Errors) {
  // In "-rx" the error names only the failing letter. The 20-digit pipeline overflows int64. "sync
  // logs --raw" fails because info's flags are not visible under logs.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"bogus"}, "unknown command \"bogus\" for \"quorvex\""},
      {{"inof"}, "unknown command \"inof\" for \"quorvex\"\n\nDid you mean this?\n\tinfo\n"},
      {{"info", "--nope"}, "unknown flag: --nope"},
      {{"info", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"info", "-rx"}, "unknown shorthand flag: 'x' in -x"},
      {{"info", "-w"}, "flag needs an argument: 'w' in -w"},
      {{"info", "--warehouse-id"}, "flag needs an argument: --warehouse-id"},
      {{"info", "-p", "abc"},
       "invalid argument \"abc\" for \"-p, --pipeline\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"info", "--pipeline=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-p, --pipeline\" flag: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range"},
      {{"info", "--raw=maybe"},
       "invalid argument \"maybe\" for \"-r, --raw\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"info", "--window", "5"}, "invalid argument \"5\" for \"--window\" flag: time: missing unit in duration \"5\""},
      {{"info", "--window", "1x"},
       "invalid argument \"1x\" for \"--window\" flag: time: unknown unit \"x\" in duration \"1x\""},
      {{"info", "-P", "a\"b"},
       "invalid argument \"a\"b\" for \"-P, --project-id\" flag: parse error on line 1, column 2: bare \" in "
       "non-quoted-field"},
      {{"sync", "logs", "--raw"}, "unknown flag: --raw"},
      // A word after a group that names none of its subcommands is refused as
      // the root refuses one, with suggestions by edit distance and prefix,
      // before its flags are read.
      {{"sync", "extra", "args"}, "unknown command \"extra\" for \"quorvex sync\""},
      {{"sync", "lgos"}, "unknown command \"lgos\" for \"quorvex sync\"\n\nDid you mean this?\n\tlogs\n"},
      {{"sync", "-t", "replay", "lo"}, "unknown command \"lo\" for \"quorvex sync\"\n\nDid you mean this?\n\tlogs\n"},
      {{"sync", "lgos", "-x", "W"}, "unknown command \"lgos\" for \"quorvex sync\"\n\nDid you mean this?\n\tlogs\n"},
  };
  for (const auto& [args, msg] : cases) {
    Tree t;
    auto r = t.run(args);
    // Each case gets a fresh Tree, and nothing may have run or hooked.
    ASSERT_FALSE(r) << args[0];
    EXPECT_EQ(r.error().message, msg);
    EXPECT_EQ(t.hooks, 0);
    EXPECT_TRUE(t.ran.empty()) << args[0];
  }
}

TEST(CommandTest, DurationSyntax) {
  // Values are in nanoseconds. For example, "1h30m" is 5400 s, or 5.4e12 ns. A lone "0" needs no
  // unit, a leading "+" or "." is allowed, and fractions scale by the unit.
  const std::vector<std::pair<std::string, int64_t>> ok = {
      {"72h", 72LL * 3600 * 1000000000}, {"1h30m", 5400LL * 1000000000}, {"1500ms", 1500000000},
      {"-2.5s", -2500000000},          {"0", 0},                          {"1.5us", 1500},
      {"1µs", 1000},                   {"+3m", 180LL * 1000000000},      {".5s", 500000000}};
  for (const auto& [text, ns] : ok) {
    auto d = parseDuration(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->count(), ns) << text;
  }
  // Refused: empty text, a unit without a number, a number without a unit, a lone sign, and an
  // unknown unit. "3000000h" is about 1.08e19 ns, which exceeds the int64 range.
  for (std::string bad : {"", "h", "1", "3000000h", "-", "1d", ". s"}) EXPECT_FALSE(parseDuration(bad)) << bad;
}

TEST(CommandTest, HelpAndGroupsWithoutOperation) {
  Tree t;
  std::string out;
  // With no arguments the root prints its help, listing subcommands in sorted order along with the
  // built-in help command.
  ASSERT_TRUE(t.run({}, &out));
  EXPECT_EQ(out,
            "Helps automate common operations.\n\n"
            "Usage:\n  quorvex [command]\n\n"
            "Available Commands:\n"
            "  feature     Toggle warehouse related features\n"
            "  help        Help about any command\n"
            "  info        Print info\n"
            "  sync        Manage individual connector syncs\n\n"
            "Flags:\n  -h, --help   help for quorvex\n\n"
            "Use \"quorvex [command] --help\" for more information about a command.\n");
  EXPECT_EQ(t.hooks, 0);
  ASSERT_TRUE(t.run({"feature"}, &out));
  EXPECT_TRUE(out.starts_with("Toggle warehouse related features\n\nUsage:\n")) << out;
  EXPECT_EQ(t.hooks, 0);

  // A leaf's page lists its own flags first, then inherited persistent ones under Global Flags,
  // and leaves out the hidden write-key.
  ASSERT_TRUE(t.run({"sync", "logs", "-h"}, &out));
  EXPECT_EQ(out,
            "Print logs for the sync.\n\n"
            "Usage:\n  quorvex sync logs [flags]\n\n"
            "Flags:\n"
            "  -h, --help           help for logs\n"
            "  -P, --phase string   show logs for the given phase (default \"loader\")\n\n"
            "Global Flags:\n"
            "  -t, --run-type string   use 'replay' to get latest replay (default \"run\")\n");
  EXPECT_EQ(out.find("write-key"), std::string::npos);
  // The help subcommand prints the same page as -h and runs nothing.
  ASSERT_TRUE(t.run({"help", "sync", "logs"}, &out));
  EXPECT_TRUE(out.starts_with("Print logs for the sync.\n"));
  EXPECT_TRUE(t.ran.empty());

  // The help command's own page names the command it takes.
  for (const std::vector<std::string> args : {std::vector<std::string>{"help", "--help"}, {"help", "help"}}) {
    ASSERT_TRUE(t.run(args, &out));
    EXPECT_EQ(out,
              "Help provides help for any command in the application.\n"
              "Simply type quorvex help [path to command] for full details.\n\n"
              "Usage:\n  quorvex help [command] [flags]\n\n"
              "Flags:\n  -h, --help   help for help\n")
        << args[1];
  }
}

}  // namespace
}  // namespace qx::cmdline
