// Text from the services holding bidirectional overrides and isolates
// ("Trojan Source": U+202E reverses what follows it on the screen) is shown
// with those characters spelled out wherever a person reads it, with the
// tables still lined up; the CSV export keeps the data as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/info.h"
#include "cmd/run_tree.h"
#include "cmd/schemas/schemas_fixture.h"

namespace qx {
namespace {

using namespace schemas_fixture;

const std::string kRLO = "\u202E", kLRI = "\u2066", kPDI = "\u2069";

// Whether the text holds any of the bidirectional controls.
bool holdsBidi(const std::string& s) {
  for (const char* b : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"})
    if (s.find(b) != std::string::npos) return true;
  return false;
}

// The lines of a drawn table all have the same number of characters (code
// points: the report's other cells are one column each, like the escapes).
void expectAlignedTable(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    std::string points;  // one byte per code point
    for (char ch : line)
      if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) points += ch;
    if (line.starts_with("+") || line.starts_with("|")) lines.push_back(points);
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty()) << out;
  for (const auto& l : lines) EXPECT_EQ(l.size(), lines[0].size()) << out;
}

std::vector<json> trickySchemas() {
  return {schemaJSON("p1", "web", "pages" + kRLO + "txt.exe", "w1", true,
                     {{"id" + kLRI + "x" + kPDI, true, "varchar"}, {"url", false, "text"}})};
}

TEST(BidiText, SchemasListingAndChangeTableShowThemEscaped) {
  {
    SchemaService f(trickySchemas());
    ASSERT_TRUE(f.run({"-p", "p1", "-w", "w1"}));
    const std::string out = f.s.out.str();
    EXPECT_FALSE(holdsBidi(out)) << out;
    EXPECT_NE(out.find("pages<U+202E>txt.exe"), std::string::npos) << out;
    EXPECT_NE(out.find("id<U+2066>x<U+2069>"), std::string::npos) << out;
  }
  {
    SchemaService f(trickySchemas());
    ASSERT_TRUE(f.run({"update", "-p", "p1", "--enable", "--dry-run"}));
    const std::string out = f.s.out.str();
    EXPECT_FALSE(holdsBidi(out)) << out;
    EXPECT_NE(out.find("| pages<U+202E>txt.exe |"), std::string::npos) << out;
    expectAlignedTable(out);
  }
  // The export is data for programs: the bytes stay as the service gave them.
  SchemaService f(trickySchemas());
  ASSERT_TRUE(f.run({"export", "-p", "p1", "-w", "w1"}));
  EXPECT_NE(f.s.out.str().find(",pages" + kRLO + "txt.exe,w1,id" + kLRI + "x" + kPDI + ",true,"), std::string::npos)
      << f.s.out.str();
}

TEST(BidiText, InfoReportShowsThemEscaped) {
  fakes::JsonRpcServer svc;
  json w = fakes::plainWarehouse("w1", "db-redshift", "main", true);
  w["settings"]["name"] = "prod" + kRLO + "dev";
  w["settings"]["note"] = kLRI + "x";
  fakes::serveDatabase(svc, {w});
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  ASSERT_TRUE(cmd::Info(r, {"w1", "", false, false}, Time::now()));
  const std::string out = s.out.str();
  EXPECT_FALSE(holdsBidi(out)) << out;
  EXPECT_NE(out.find("| prod<U+202E>dev "), std::string::npos) << out;
  EXPECT_NE(out.find("<U+2066>x"), std::string::npos) << out;
  expectAlignedTable(out.substr(0, out.find("\n\n")));
}

TEST(BidiText, ErrorLineShowsThemEscaped) {
  cmdline::Command root("quorvex", "");
  auto failing = std::make_unique<cmdline::Command>("boom", "fails");
  failing->setRun([](cmdline::Command&, const std::vector<std::string>&) -> Result<void> {
    return fail("service said: evil" + kRLO + "gnp.exe");
  });
  root.add(std::move(failing));
  fakes::Streams s;
  EXPECT_EQ(cmd::runCommandLine(root, {"boom"}, s.io), 1);
  EXPECT_TRUE(s.err.str().starts_with("Error: service said: evil<U+202E>gnp.exe\n\n")) << s.err.str();
}

}  // namespace
}  // namespace qx
