// The operator-facing texts of `run`, `replay`, `running`, `history` and
// `stop-task`: command help, and every flag's name, short name, kind, default
// and help line. Operators and scripts rely on these exact spellings.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"

namespace qx::cmd {
namespace {

// One flag's expected help texts. A shorthand of 0 means the flag has only a long name.
struct FlagText {
  const char* name;
  char shorthand;
  const char* type;  // as the help shows it; empty for bools
  const char* def;   // the default as the help shows it: quoted text, none for false
  const char* usage;
};

// One command's expected short help, long help and complete flag list.
struct CommandText {
  const char* name;
  const char* shortHelp;
  const char* longHelp;
  std::vector<FlagText> flags;
};

// Builds the five commands and compares every help text and flag field with the table. A renamed,
// added or removed flag fails the test.
TEST(RunCommandTexts, HelpAndFlags) {
  const char* kPicker = "will show a picker for warehouses/projects from workspace";
  const std::vector<CommandText> commands = {
      {"run",
       "Start a warehouse sync",
       "",
       {
           {"workspace-slug", 'W', "string", "", kPicker},
           {"warehouse-id", 'w', "string", "", "specific warehouse"},
           {"project-id", 'p', "strings", "", "specific projects"},
           {"collection", 'c', "strings", "", "specific collections (optional)"},
           {"group", 'g', "string", "", "assign a group to this sync"},
           {"only-events", 'e', "", "", "only sync events data"},
           {"only-objects", 'o', "", "", "only sync objects data"},
           {"version-channel", 'v', "string", "", "run an alternate task definition (eg: 'qa')"},
           {"schema-name", 's', "string", "", "override the default schema name"},
           {"debug", 'd', "", "", "enable debug logging"},
       }},
      {"replay",
       "Start a warehouse replay (aka: backfill)",
       "",
       {
           {"workspace-slug", 'W', "string", "", kPicker},
           {"warehouse-id", 'w', "string", "", "specific warehouse"},
           {"project-id", 'p', "strings", "", "specific project"},
           {"collection", 'c', "strings", "", "specific collections (optional)"},
           {"from", 'f', "string", "", "replay lower bound (formatted as 2019-07-01T13:05)"},
           {"to", 't', "string", "", "replay upper bound (formatted as 2019-07-01T13:05)"},
           {"group", 'g', "string", "", "assign a group to this sync"},
           {"only-events", 'e', "", "", "only sync events data"},
           {"only-objects", 'o', "", "", "only sync objects data"},
           {"version-channel", 'v', "string", "", "run an alternate task definition (eg: 'qa')"},
           {"schema-name", 's', "string", "", "override the default schema name"},
           {"debug", 'd', "", "", "enable debug logging"},
           {"force-report", 0, "", "", "force reporting"},
           {"full", 0, "", "", "full backfill"},
           {"notify", 'n', "string", "", "slack username to notify when the replay completes. (eg: 'kit.marlow')"},
           {"chunks", 0, "string", "", "time range to split up the replay into (hours, days, weeks, months, years)"},
           {"reverse", 0, "", "", "when using chunks, process the replay in reverse order (later chunks first)"},
       }},
      {"running",
       "Show currently running syncs",
       "Print the syncs that are currently running.",
       {
           {"workspace-slug", 'W', "string", "", "will show a picker of warehouses from workspace"},
           {"warehouse-id", 'w', "string", "", "specific warehouse"},
           {"warehouse-kind", 'k', "string", "", "will show a single warehouse kind (eg: redshift)"},
           {"run-group", 'g', "string", "", "specific run group"},
           {"run-type", 't', "string", "", "run type (eg: run, replay)"},
       }},
      {"history",
       "List recent syncs for a warehouse",
       "List recent sync history for a warehouse with timing and success details",
       {
           {"warehouse", 'w', "string", "", "warehouse ID"},
           {"project", 'p', "string", "", "project ID"},
           {"run-type", 't', "string", "\"run\"", "run type: \"run\" or \"replay\""},
       }},
      {"stop-task",
       "Stop running ECS tasks",
       "",
       {
           {"cluster", 'c', "string", "", "specify the ecs cluster"},
           {"task", 't', "strings", "", "specify the task ID(s)"},
       }},
  };

  // Only help texts are read and nothing is executed, so neither the unreachable address nor the
  // null streams are ever used.
  Runner r{fakes::makeDal("http://127.0.0.1:9/rpc"), nullptr};
  cmdline::Command root("quorvex", "");
  root.add(newRunCommand(r));
  root.add(newReplayCommand(r));
  root.add(newRunningCommand(r));
  root.add(newHistoryCommand(r));
  root.add(newStopTaskCommand(r));

  for (const auto& want : commands) {
    SCOPED_TRACE(want.name);
    // A command missing from root fails here before its flags are checked.
    cmdline::Command* c = root.child(want.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shortHelp(), want.shortHelp);
    EXPECT_EQ(c->longHelp(), want.longHelp);
    // No flag beyond the listed ones (the parser's own --help is added later).
    std::vector<std::string> names;
    // Both name lists are sorted before comparing, so registration order does not matter but any
    // extra or missing flag does.
    for (const auto& f : c->flags().all())
      if (f->name != "help") names.push_back(f->name);
    std::vector<std::string> wantNames;
    for (const auto& f : want.flags) wantNames.push_back(f.name);
    std::sort(names.begin(), names.end());
    std::sort(wantNames.begin(), wantNames.end());
    EXPECT_EQ(names, wantNames);
    for (const auto& f : want.flags) {
      SCOPED_TRACE(f.name);
      const cmdline::Flag* got = c->flags().find(f.name);
      ASSERT_NE(got, nullptr);
      // Flags with only a long name, such as --full, --chunks and --reverse, must keep a shorthand
      // of 0.
      EXPECT_EQ(got->shorthand, f.shorthand);
      // "strings" marks the list flags (project-id, collection, task), "string" single values, and
      // the empty text bools.
      EXPECT_EQ(got->typeName(), f.type);
      // Only history's run-type has a default shown in help, with its quotes.
      EXPECT_EQ(got->defaultText, f.def);
      EXPECT_EQ(got->usage, f.usage);
      EXPECT_FALSE(got->hidden);
    }
  }
}

}  // namespace
}  // namespace qx::cmd
