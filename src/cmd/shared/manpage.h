// Manual pages generated from the command tree, so they say what --help says:
// one page per visible command (quorvex(1), quorvex-sync-logs(1) ...), with
// the name and short help, the usage lines, the long help, the options and
// inherited options (type, default, help text) and links to the parent and
// child pages. The root's page also documents the environment and the exit
// status. Built by the build's page generator, never by the program itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command.h"

namespace qx::cmd {

struct ManPage {
  std::string name;  // "quorvex-sync-logs"; the file is name + ".1"
  std::string text;  // man(7) source
};

// Pages of root and every visible command below it, root first. version goes
// into each page's footer ("quorvex 1.2.3").
std::vector<ManPage> manPages(cmdline::Command& root, std::string_view version);

// Text as man(7) source: backslashes, hyphens, a leading "." or "'" and every
// character outside ASCII written so that groff shows them as they are.
std::string roffEscape(std::string_view text);

}  // namespace qx::cmd
