/*
 * Builds small coloured texts for reports: headings, yes or no flags, exit codes and links, each
 * returned rather than written.
 */
#include "print/print.h"

namespace qx::print {

namespace {
// SGR codes for bold plus underline, and for underline plus cyan, passed to pal.paint.
constexpr std::string_view kBoldUnderline = "1;4";
constexpr std::string_view kLink = "4;36";
}  // namespace

std::string Heading(const Palette& pal, std::string_view title) {
  return "\n" + pal.paint(kBoldUnderline, title);
}

std::string Flag(const Palette& pal, bool value) {
  return value ? pal.green("✔") : pal.red("✕");
}

std::string ExitCode(const Palette& pal, std::optional<int64_t> code) {
  // Absence is checked first, so a missing code never shows as 0.
  if (!code) return pal.yellow("unknown");
  if (*code == 0) return pal.green("0");
  return pal.red(std::to_string(*code));
}

std::string URL(const Palette& pal, std::string_view text) {
  return pal.paint(kLink, text);
}

}  // namespace qx::print
