/*
 * Builds man(7) pages from the command tree. manPages walks the tree depth first through collect.
 * For each visible command, page assembles the title, NAME, SYNOPSIS, DESCRIPTION, OPTIONS,
 * inherited options and SEE ALSO. The root page alone also gets ENVIRONMENT and EXIT STATUS. Every
 * piece of text from the tree, the configuration table or the fixed tables goes through
 * roffEscape. Only the macros and font switches written here stay raw.
 */
#include "cmd/shared/manpage.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "config/config.h"
#include "core/caret.h"

namespace qx::cmd {
namespace {

// What each configuration variable is for, as the README lists them.
constexpr std::pair<std::string_view, std::string_view> kConfigUse[] = {
    {"DB_SERVICE_ADDR", "database service JSON-RPC endpoint (warehouses, projects, workspaces)"},
    {"DYNAMO_SERVICE_ADDR", "sync-report service"},
    {"TASK_RUNNER_ADDR", "task-runner service"},
    {"ARCHIVES_SERVICE_ADDR", "archives service"},
    {"ECS_STATE_SERVICE_ADDR", "ECS-state service"},
    {"SCHEMA_SERVICE_ADDR", "schema service"},
    {"SECRET_SERVICE_ADDR", "secrets service"},
    {"PING_SERVICE_ADDR", "warehouse ping service"},
    {"NSQ_LOOKUP_ADDR", "queue lookup daemon (loaded, unused)"},
    {"WAREHOUSE_QA_SERVICE_ADDR", "QA service"},
    {"FEATURE_FLAG_SERVICE_ADDR", "feature-flag service"},
    {"USER_AGENT", "user agent of the feature-flag client"},
    {"AWS_REGION", "AWS region (also read by the AWS layer)"},
    {"AWS_ACCOUNT_ID", "loaded; the account is taken from STS instead"},
};

// The other variables the program reads.
constexpr std::pair<std::string_view, std::string_view> kOtherVariables[] = {
    {"AWS_DEFAULT_REGION", "AWS region when AWS_REGION is not set."},
    {"AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN", "AWS credentials."},
    {"AWS_PROFILE, AWS_SHARED_CREDENTIALS_FILE, AWS_CONFIG_FILE", "AWS profile and the files it is read from."},
    {"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI, AWS_CONTAINER_CREDENTIALS_FULL_URI",
     "container credentials (with AWS_CONTAINER_AUTHORIZATION_TOKEN)."},
    {"AWS_EC2_METADATA_DISABLED", "true turns the instance metadata credentials (IMDSv2) off."},
    {"AWS_ENDPOINT_URL, AWS_ENDPOINT_URL_STS, AWS_ENDPOINT_URL_ECS, AWS_ENDPOINT_URL_DYNAMODB, AWS_ENDPOINT_URL_S3",
     "endpoint overrides of the AWS services."},
    {"NO_COLOR",
     "set and not empty, whatever its value, turns colours off; set but empty, it is ignored (colours are used "
     "only when standard output is a terminal)."},
    {"TERM", "dumb turns colours off."},
    {"QUORVEX_TIMEOUT",
     "how long each service call (JSON-RPC or AWS) may take in all instead of 600 s, as a duration such as 30s or "
     "1m30s; a value that is not a duration above zero is an error before any call."},
    {"QUORVEX_DEBUG",
     "api writes every HTTP exchange (method, address, headers, bodies, status, time) to standard error, with "
     "credentials and secret values hidden and bodies cut after 64 KiB; any other value is ignored."},
};

// "quorvex sync logs" as a page name.
std::string pageName(const cmdline::Command& c) {
  // Spaces in the command path become hyphens, so the page name matches the page file name.
  std::string s = c.path();
  std::replace(s.begin(), s.end(), ' ', '-');
  return s;
}

// Converts only ASCII a to z. Every other byte, UTF-8 included, is kept as it is.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The text is escaped inside the font switch, and \fR returns to roman so the following text is
// not affected.
std::string bold(std::string_view s) { return "\\fB" + roffEscape(s) + "\\fR"; }
std::string italic(std::string_view s) { return "\\fI" + roffEscape(s) + "\\fR"; }

// A help text as paragraphs: blank lines separate paragraphs, indented lines
// are kept as they are laid out.
std::string paragraphs(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // The input first loses its trailing line feeds and spaces. This keeps a final blank line from
  // closing a paragraph that has nothing after it.
  std::string out;
  bool verbatim = false, first = true;
  size_t start = 0;
  // The condition uses <= so that the last line, which has no line feed, is still visited once.
  // Take "a\n\n  b". Line "a" is emitted. The blank line sets first to true. Line "  b" then emits
  // .PP, then .nf, then the line. The end adds .fi.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(start, nl - start);
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    // A line with only spaces or tabs ends any no-fill block and starts a new paragraph. Several
    // blank lines in a row give only one .PP.
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      if (verbatim) out += ".fi\n";
      verbatim = false;
      first = true;
    } else {
      if (first && !out.empty()) out += ".PP\n";
      first = false;
      // Switching between indented and plain lines within a paragraph opens or closes the no-fill
      // block. Indented lines therefore keep their layout.
      if (indented && !verbatim) out += ".nf\n";
      if (!indented && verbatim) out += ".fi\n";
      verbatim = indented;
      out += roffEscape(line) + "\n";
    }
    start = nl + 1;
  }
  if (verbatim) out += ".fi\n";
  return out;
}

// The usage lines of the command's help ("quorvex sync [flags]" ...).
std::vector<std::string> usageLines(cmdline::Command& c) {
  std::vector<std::string> out;
  const std::string usage = c.usageText();
  // Everything up to the first line feed is skipped. This is the heading line of the usage text.
  size_t start = usage.find('\n');
  // Each following line is collected until an empty line or the end of the text. Leading spaces
  // are removed from each one. For example, "Usage:\n  quorvex sync [flags]\n\nFlags:..." gives
  // just "quorvex sync [flags]".
  while (start != std::string::npos && start + 1 < usage.size()) {
    const size_t nl = usage.find('\n', start + 1);
    std::string line = usage.substr(start + 1, (nl == std::string::npos ? usage.size() : nl) - start - 1);
    if (line.empty()) break;
    out.push_back(line.substr(line.find_first_not_of(' ')));
    start = nl;
  }
  return out;
}

void flagEntries(std::string& out, std::vector<const cmdline::Flag*> flags) {
  // The vector is taken by value, so sorting by name changes only this copy.
  std::sort(flags.begin(), flags.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const cmdline::Flag* f : flags) {
    out += ".TP\n";
    // A flag with a shorthand is listed as "-w, --warehouse-id". A type name, when there is one,
    // follows in italics.
    if (f->shorthand) out += bold(std::string("-") + f->shorthand) + ", ";
    out += bold("--" + f->name);
    if (!f->typeName().empty()) out += " " + italic(f->typeName());
    out += "\n";
    std::string text = f->usage;
    if (!f->defaultText.empty()) text += " (default " + f->defaultText + ")";
    // The default is appended to the help text. A flag with neither help nor default gets the
    // placeholder text instead.
    out += roffEscape(text.empty() ? "(no description)" : text) + "\n";
  }
}

std::string page(cmdline::Command& c, std::string_view version) {
  const std::string name = pageName(c);
  std::string out;
  // The title is the upper-cased page name in section 1, with an empty date field. The footer
  // carries the program name and the version.
  out += ".TH \"" + roffEscape(upper(name)) + "\" 1 \"\" \"" + roffEscape("quorvex " + std::string(version)) +
         "\" \"User Commands\"\n";
  // "\-" is the man(7) separator between the name and its short help.
  out += ".SH NAME\n" + roffEscape(name) + " \\- " + roffEscape(c.shortHelp()) + "\n";

  out += ".SH SYNOPSIS\n";
  bool firstUsage = true;
  for (const auto& line : usageLines(c)) {
    if (!firstUsage) out += ".br\n";
    firstUsage = false;
    // Everything before the first " [" is set in bold as the command, and the bracketed rest is
    // plain. Example: "quorvex sync [flags]" gives a bold "quorvex sync" followed by "[flags]". A
    // line with no bracket is bold throughout.
    const size_t bracket = line.find(" [");
    out += bold(line.substr(0, bracket));
    if (bracket != std::string::npos) out += " " + roffEscape(line.substr(bracket + 1));
    out += "\n";
  }

  // The short help stands in when there is no long help.
  out += ".SH DESCRIPTION\n" + paragraphs(c.longHelp().empty() ? c.shortHelp() : c.longHelp());

  // Options: the command's own and its persistent ones; inherited: those of
  // its ancestors that it does not shadow. Hidden flags stay out, as in help.
  std::vector<const cmdline::Flag*> own, inherited;
  // Names are claimed in order: own flags, then persistent flags, then ancestors from nearest to
  // farthest. The first holder of a name wins. A hidden flag still claims its name, so it also
  // hides an ancestor's flag of the same name.
  std::set<std::string> seen;
  for (auto* fs : {&c.flags(), &c.persistentFlags()})
    for (const auto& f : fs->all())
      if (seen.insert(f->name).second && !f->hidden) own.push_back(f.get());
  for (cmdline::Command* p = c.parent(); p; p = p->parent())
    for (const auto& f : p->persistentFlags().all())
      if (seen.insert(f->name).second && !f->hidden) inherited.push_back(f.get());
  // The root always gets an OPTIONS section, even with no flags of its own, so that --version has
  // a place.
  if (!own.empty() || !c.parent()) {
    out += ".SH OPTIONS\n";
    flagEntries(out, own);
    // Handled before the command tree is built, so it is no flag of the tree
    // and no help lists it.
    if (!c.parent())
      out += ".TP\n" + bold("--version") + "\n" +
             roffEscape("Print the version and the commit the program was built from, as in \"quorvex version "
                        "1.0.0 (commit 9403735)\", and exit with status 0. Given alone; it calls no service and "
                        "sends no usage event.") +
             "\n";
  }
  if (!inherited.empty()) {
    out += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n";
    flagEntries(out, inherited);
  }

  if (!c.parent()) {
    out += ".SH ENVIRONMENT\nConfiguration comes from environment variables only; each has a built-in default.\n"
           "A variable that is present but empty sets the empty text.\n";
    // Each configuration key is shown under its environment name. When kConfigUse has no entry for
    // that name, the key itself is the text.
    for (const auto& key : config::keys()) {
      const std::string var = config::envName(key.key);
      std::string_view use;
      for (const auto& [n, u] : kConfigUse)
        if (n == var) use = u;
      // The table entries lack a final period, so one is appended here. The kOtherVariables
      // entries already end with one and are written as they are.
      out += ".TP\n" + bold(var) + "\n" + roffEscape(use.empty() ? std::string(key.key) : std::string(use)) + ".\n";
    }
    for (const auto& [vars, use] : kOtherVariables) out += ".TP\n" + bold(vars) + "\n" + roffEscape(use) + "\n";
    out += ".SH EXIT STATUS\n"
           ".TP\n" + bold("0") + "\nThe command succeeded (help included).\n"
           ".TP\n" + bold("1") + "\nThe command, its flags or the command line failed; the error is printed on "
           "standard error, followed by the usage text.\n"
           ".TP\n" + bold("130") + "\n" +
           roffEscape("A property update (schemas update or schemas import) was interrupted with Ctrl-C: the "
                      "changes already sent are reported and the rest are not sent. A second Ctrl-C ends the "
                      "program at once with the same status.") +
           "\n"
           ".TP\n" + bold("128+N") + "\n" +
           roffEscape("cli: the SQL client session was ended by signal N (SIGTERM, SIGHUP or SIGQUIT: 143, 129 "
                      "or 131); the signal was passed on to the SQL client and its credentials file removed. "
                      "Ctrl-C goes to the SQL client, which decides.") +
           "\n";
  }

  std::vector<std::string> related;
  // Links go first to the parent page, then to each visible child, separated by commas. The last
  // link has no comma.
  if (c.parent()) related.push_back(pageName(*c.parent()));
  for (const auto& child : c.children())
    if (!child->hidden()) related.push_back(pageName(*child));
  if (!related.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t i = 0; i < related.size(); ++i)
      out += ".BR " + roffEscape(related[i]) + " (1)" + (i + 1 < related.size() ? ",\n" : "\n");
  }
  return out;
}

// Pre-order: a command's page comes before the pages of its children. A hidden child and its whole
// subtree get no pages.
void collect(cmdline::Command& c, std::string_view version, std::vector<ManPage>& out) {
  out.push_back({pageName(c), page(c, version)});
  for (const auto& child : c.children())
    if (!child->hidden()) collect(*child, version, out);
}

}  // namespace

// The reserve adds a little room for escapes. The output can still grow beyond it.
std::string roffEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // A "." or "'" at the start of the text, or right after a line feed, would be read as a
    // request. The zero-width "\&" makes it plain text.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // A character outside ASCII by its code point, so groff needs no
      // input encoding.
      const size_t n = utf8SequenceAt(text, i);
      // A byte that does not start a valid sequence becomes "?", and the scan continues at the
      // next byte.
      if (n == 0) {
        out += "?";
        ++i;
        continue;
      }
      // The lead byte keeps 5, 4 or 3 payload bits for sequences of 2, 3 or 4 bytes. Each
      // continuation byte adds 6 more bits. Example: C3 A9 gives 0x03<<6 | 0x29 = 0xE9, written as
      // "\[u00E9]".
      unsigned cp = n == 2 ? (u & 0x1f) : n == 3 ? (u & 0x0f) : (u & 0x07);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", cp);
      out += buf;
      i += n;
      continue;
    }
    switch (c) {
      // A backslash becomes "\e" so groff prints it rather than reading an escape. A hyphen
      // becomes "\-" so it stays a plain ASCII minus.
      case '\\': out += "\\e"; break;
      case '-': out += "\\-"; break;
      default: out += c;
    }
    ++i;
  }
  return out;
}

// The root's page comes first, then the rest in depth-first order.
std::vector<ManPage> manPages(cmdline::Command& root, std::string_view version) {
  std::vector<ManPage> out;
  collect(root, version, out);
  return out;
}

}  // namespace qx::cmd
