/*
 * Checks the man pages built from the command tree. There is one page per visible command, and
 * each page's name, synopsis, flags, inherited options and cross links must match the tree's own
 * help and flag definitions. Each test builds the program's tree over fake data layers and renders
 * the pages with a fixed version string. It then searches the text after plain() has undone the
 * roff escapes, so expected strings can be written as ordinary text. Further tests check the root
 * page against the README's environment sections, check roffEscape case by case, and check that
 * groff, when installed, renders every page without a warning.
 */
#include "cmd/shared/manpage.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "cmd/root.h"
#include "fakes/dal_fixture.h"

namespace qx {
namespace {

// Builds the program's command tree with every data-layer slot filled by a fake bound to the same
// fixed URL.
cmd::Tree makeTree(IO& io) {
  cmd::Dals dals;
  for (auto& d : dals) d = fakes::makeDal("http://127.0.0.1:9/rpc");
  return cmd::buildTree(io, dals);
}

// The page text with roff escapes of plain characters undone, for searching.
std::string plain(std::string s) {
  for (auto [from, to] : {std::pair{"\\-", "-"}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\e", "\\"}, {"\\&", ""}}) {
    // Each pattern is replaced in turn, and the search resumes just past the inserted text, so the
    // same pattern never rescans a replacement; for example a\-b\fBx\fR becomes a-bx.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::string_view(to).size()))
      s.replace(at, std::string_view(from).size(), to);
  }
  return s;
}

std::map<std::string, std::string> pagesByName(cmd::Tree& tree) {
  std::map<std::string, std::string> out;
  // Keys the pages by their dashed command path and renders them with version 9.8.7, which the
  // title-line check expects inside its fourth field.
  for (auto& p : cmd::manPages(*tree.root, "9.8.7")) out[p.name] = p.text;
  return out;
}

TEST(ManPages, OnePagePerVisibleCommandSayingWhatHelpSays) {
  fakes::Streams s;
  auto tree = makeTree(s.io);
  auto pages = pagesByName(tree);

  // Every visible command has its page, and nothing else does.
  std::set<std::string> want;
  // Collects the expected page names: the root and every command reached without passing a hidden
  // one, with spaces in the path turned to dashes, so a hidden command's children are left out
  // too.
  std::function<void(cmdline::Command&)> walk = [&](cmdline::Command& c) {
    std::string name = c.path();
    std::replace(name.begin(), name.end(), ' ', '-');
    want.insert(name);
    for (const auto& child : c.children())
      if (!child->hidden()) walk(*child);
  };
  walk(*tree.root);
  std::set<std::string> got;
  for (const auto& [name, text] : pages) got.insert(name);
  // Comparing sets catches both a missing page and an extra one.
  EXPECT_EQ(got, want);
  EXPECT_TRUE(got.contains("quorvex-sync-logs"));
  EXPECT_FALSE(got.contains("quorvex-completion")) << "hidden commands have no page";

  // The page of one subcommand, against its help.
  cmdline::Command& sync = *tree.root->child("sync");
  cmdline::Command& logs = *sync.child("logs");
  const std::string page = plain(pages.at("quorvex-sync-logs"));
  EXPECT_TRUE(page.starts_with(".TH \"QUORVEX-SYNC-LOGS\" 1 \"\" \"quorvex 9.8.7\" \"User Commands\"\n")) << page;
  EXPECT_NE(page.find(".SH NAME\nquorvex-sync-logs - " + logs.shortHelp() + "\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH SYNOPSIS\nquorvex sync logs [flags]\n"), std::string::npos) << page;
  // Rebuilds each visible flag's .TP entry as the page prints it: an optional "-x, " shorthand,
  // then "--name", then the type name if any, then the usage on the next line, with " (default …)"
  // when a default text is set.
  for (const auto& f : logs.flags().all()) {
    if (f->hidden) continue;
    std::string entry = (f->shorthand ? std::string("-") + f->shorthand + ", " : "") + "--" + f->name;
    if (!f->typeName().empty()) entry += " " + std::string(f->typeName());
    entry += "\n" + f->usage;
    if (!f->defaultText.empty()) entry += " (default " + f->defaultText + ")";
    EXPECT_NE(page.find(".TP\n" + entry + "\n"), std::string::npos) << entry << "\n" << page;
  }
  // The group's persistent flags are inherited options; the root's hidden ones appear nowhere.
  const size_t inherited = page.find(".SH OPTIONS INHERITED FROM PARENT COMMANDS\n");
  ASSERT_NE(inherited, std::string::npos) << page;
  for (const auto& f : sync.persistentFlags().all())
    if (!f->hidden) EXPECT_NE(page.find("--" + f->name, inherited), std::string::npos) << f->name;
  // The root's hidden flags must not leak into any section of a child's page.
  EXPECT_EQ(page.find("write-key"), std::string::npos);
  EXPECT_EQ(page.find("analytics-endpoint"), std::string::npos);
  EXPECT_NE(page.find(".SH SEE ALSO\n.BR quorvex-sync (1)\n"), std::string::npos) << page;

  // A group links its children; the root has the environment and exit status.
  const std::string group = plain(pages.at("quorvex-sync"));
  // The group's SEE ALSO names its parent before its children, each as a .BR line.
  EXPECT_NE(group.find(".SH SEE ALSO\n.BR quorvex (1),\n.BR quorvex-sync-logs (1),\n"), std::string::npos) << group;
  // A group gets a second synopsis line for the subcommand form, split from the first by .br.
  EXPECT_NE(group.find("quorvex sync [flags]\n.br\nquorvex sync [command]\n"), std::string::npos) << group;
  const std::string root = plain(pages.at("quorvex"));
  EXPECT_NE(root.find(".SH DESCRIPTION\n" + tree.root->longHelp() + "\n"), std::string::npos) << root;
  EXPECT_NE(root.find(".SH EXIT STATUS\n"), std::string::npos);
  // Any mention of completion on the root page would mean the hidden command is linked or
  // described.
  EXPECT_EQ(root.find("completion"), std::string::npos) << "the hidden command is not linked";
}

// quorvex(1) documents what no help text shows: --version, the exit statuses
// of an interrupted update and of a SQL client session ended by a signal, and
// NO_COLOR as the program reads it (set and not empty).
TEST(ManPages, RootPageNamesVersionExitStatusesAndNoColor) {
  fakes::Streams s;
  auto tree = makeTree(s.io);
  const std::string root = plain(pagesByName(tree).at("quorvex"));
  // Later searches start at the OPTIONS and EXIT STATUS headers, so matches elsewhere on the page
  // do not count.
  const size_t options = root.find(".SH OPTIONS\n");
  ASSERT_NE(options, std::string::npos) << root;
  EXPECT_NE(root.find(".TP\n--version\nPrint the version", options), std::string::npos) << root;
  const size_t exit = root.find(".SH EXIT STATUS\n");
  ASSERT_NE(exit, std::string::npos);
  // Each status entry, including the 128+N form for a signal, must appear after the EXIT STATUS
  // header.
  for (const char* status : {".TP\n0\n", ".TP\n1\n", ".TP\n130\n", ".TP\n128+N\n"})
    EXPECT_NE(root.find(status, exit), std::string::npos) << status;
  // The NO_COLOR entry must state its exact rule, not just its name.
  EXPECT_NE(root.find(".TP\nNO_COLOR\nset and not empty, whatever its value, turns colours off"), std::string::npos)
      << root;
  // No other page lists it: the subcommands do not take it.
  EXPECT_EQ(plain(pagesByName(tree).at("quorvex-sync")).find("--version"), std::string::npos);
}

// quorvex(1) names every variable the README's configuration section and
// its debugging section name, so the two cannot drift apart.
TEST(ManPages, RootPageNamesEveryVariableOfTheReadme) {
  // The README is opened through the QX_SOURCE_DIR macro, not a path relative to the working
  // directory.
  std::ifstream f(std::string(QX_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto section = [&](const std::string& heading) {
    const size_t start = readme.find("\n## " + heading + "\n");
    EXPECT_NE(start, std::string::npos) << heading;
    // A section runs from its "## " heading to the next one; when none follows, find returns npos
    // and substr takes the rest of the file.
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
  };
  fakes::Streams s;
  auto tree = makeTree(s.io);
  const std::string page = plain(pagesByName(tree).at("quorvex"));
  // Only the page from ENVIRONMENT on is searched, so a name mentioned elsewhere does not satisfy
  // the check.
  const std::string environment = page.substr(page.find(".SH ENVIRONMENT"));
  // Matches backquoted upper-case names that contain an underscore, such as `QUORVEX_DEBUG`, plus
  // NO_COLOR and TERM listed by name.
  const std::regex variable("`([A-Z][A-Z0-9]*_[A-Z0-9_]+|NO_COLOR|TERM)`");
  int seen = 0;
  for (const std::string& text : {section("Configuration"), section("Debugging a service")}) {
    // seen counts every match, skipped families included, because ++seen sits in the loop's
    // increment.
    for (std::sregex_iterator it(text.begin(), text.end(), variable), end; it != end; ++it, ++seen) {
      std::string name = (*it)[1];
      if (name.ends_with("_")) continue;  // a family: AWS_ENDPOINT_URL_<SERVICE>
      EXPECT_NE(environment.find(name), std::string::npos) << name;
    }
  }
  // A low count would mean a heading was renamed or the regex stopped matching, which would let
  // the loop pass without checking anything.
  EXPECT_GT(seen, 25);
  EXPECT_NE(environment.find("QUORVEX_DEBUG"), std::string::npos);
}

TEST(ManPages, RoffEscape) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a-b", "a\\-b"},
      {"back\\slash", "back\\eslash"},
      {".starts with a dot\n'and a quote\nmid.dle", "\\&.starts with a dot\n\\&'and a quote\nmid.dle"},
      {"caf\xc3\xa9 \xe2\x9c\x94 \xf0\x9f\x98\x80", "caf\\[u00E9] \\[u2714] \\[u1F600]"},
      {"bad \xff byte", "bad ? byte"},
  };
  // The cases cover a hyphen, a backslash written as \e, a dot or quote at line start guarded with
  // \& while a mid-line dot stays, 2-, 3- and 4-byte UTF-8 turned into \[u…] code points, and an
  // invalid byte replaced by ?.
  for (const auto& c : cases) EXPECT_EQ(cmd::roffEscape(c.in), c.want) << c.in;
}

// Each page renders without a warning (when groff is installed).
TEST(ManPages, GroffFindsNothingToWarnAbout) {
  // command -v exits non-zero when groff is not on PATH, so the test is skipped rather than
  // failed.
  if (system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  fakes::Streams s;
  auto tree = makeTree(s.io);
  for (const auto& p : cmd::manPages(*tree.root, "1.0.0")) {
    char path[] = "/tmp/qx-man-XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so path then names the file it created.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, p.text.data(), p.text.size()), static_cast<ssize_t>(p.text.size()));
    close(fd);
    // -ww turns on all warnings, -man loads the man macros and -z discards the formatted output,
    // so with 2>&1 only diagnostics reach the pipe.
    FILE* out = popen(("groff -ww -man -z " + std::string(path) + " 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string warnings;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) warnings.append(buf, n);
    EXPECT_EQ(pclose(out), 0);
    // The file is removed before the warning check; a failing EXPECT does not return early, so the
    // removal still runs.
    unlink(path);
    EXPECT_EQ(warnings, "") << p.name;
  }
}

}  // namespace
}  // namespace qx
