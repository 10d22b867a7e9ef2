// The coloured words every report uses: exact texts and exact colour codes,
// and plain text when colours are off.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "print/ecs.h"
#include "print/print.h"
#include "print/runs.h"
#include "print/warehouses.h"

namespace qx::print {
namespace {

// kOn makes the helpers wrap each coloured word in escape codes and kOff makes them return the
// bare word. Every case is checked against both palettes.
const Palette kOn{true};
const Palette kOff{false};

// One row of the table. render is called once with each palette and both results must match
// exactly, so a word that is never coloured repeats the same text in both expectations.
struct WordCase {
  std::string name;
  std::function<std::string(const Palette&)> render;
  std::string coloured;  // expected with colours on
  std::string plain;     // expected with colours off
};

// Builds the expected colour sequence: ESC [ codes m, the text, then the reset ESC [0m. For
// example, esc("32", "0") gives \x1b[32m0\x1b[0m, and several attributes are joined with ";" as in
// "1;4".
std::string esc(std::string_view codes, std::string_view text) {
  return "\x1b[" + std::string(codes) + "m" + std::string(text) + "\x1b[0m";
}

// The cases fix both the value-to-colour mapping and its fallbacks. An unknown ECS status, run
// type or warehouse kind, or any difference in letter case, comes back uncoloured even with
// colours on. A missing, null or non-string warehouse name, or settings that are not an object,
// become a yellow "unnamed".
TEST(Helpers, ColouredWords) {
  using nlohmann::json;
  // Only exit code 0 is green; every other number, negative ones included, is red, and an absent
  // code is a yellow "unknown". An empty warehouse name is still a name and is coloured cyan.
  const WordCase cases[] = {
      {"heading", [](auto& p) { return Heading(p, "Settings:"); }, "\n" + esc("1;4", "Settings:"), "\nSettings:"},
      {"flag true", [](auto& p) { return Flag(p, true); }, esc("32", "✔"), "✔"},
      {"flag false", [](auto& p) { return Flag(p, false); }, esc("31", "✕"), "✕"},
      {"exit absent", [](auto& p) { return ExitCode(p, std::nullopt); }, esc("33", "unknown"), "unknown"},
      {"exit zero", [](auto& p) { return ExitCode(p, 0); }, esc("32", "0"), "0"},
      {"exit failure", [](auto& p) { return ExitCode(p, 137); }, esc("31", "137"), "137"},
      {"exit negative", [](auto& p) { return ExitCode(p, -1); }, esc("31", "-1"), "-1"},
      {"url", [](auto& p) { return URL(p, "https://app.example/ws/warehouses/w1/overview"); },
       esc("4;36", "https://app.example/ws/warehouses/w1/overview"), "https://app.example/ws/warehouses/w1/overview"},
      {"url keeps percent", [](auto& p) { return URL(p, "https://x/?q=%s"); }, esc("4;36", "https://x/?q=%s"),
       "https://x/?q=%s"},
      {"ecs pending", [](auto& p) { return ECSTaskStatus(p, "PENDING"); }, esc("33", "PENDING"), "PENDING"},
      {"ecs running", [](auto& p) { return ECSTaskStatus(p, "RUNNING"); }, esc("32", "RUNNING"), "RUNNING"},
      {"ecs stopped", [](auto& p) { return ECSTaskStatus(p, "STOPPED"); }, esc("31", "STOPPED"), "STOPPED"},
      {"ecs other", [](auto& p) { return ECSTaskStatus(p, "PROVISIONING"); }, "PROVISIONING", "PROVISIONING"},
      {"ecs lower case", [](auto& p) { return ECSTaskStatus(p, "running"); }, "running", "running"},
      {"run", [](auto& p) { return RunType(p, "run"); }, esc("32", "run"), "run"},
      {"replay", [](auto& p) { return RunType(p, "replay"); }, esc("33", "replay"), "replay"},
      {"other run type", [](auto& p) { return RunType(p, "backfill"); }, "backfill", "backfill"},
      {"redshift", [](auto& p) { return WarehouseKind(p, "redshift"); }, esc("31", "redshift"), "redshift"},
      {"postgres", [](auto& p) { return WarehouseKind(p, "postgres"); }, esc("35", "postgres"), "postgres"},
      {"bigquery", [](auto& p) { return WarehouseKind(p, "bigquery"); }, esc("34", "bigquery"), "bigquery"},
      {"snowflake", [](auto& p) { return WarehouseKind(p, "snowflake"); }, esc("36", "snowflake"), "snowflake"},
      {"db2", [](auto& p) { return WarehouseKind(p, "db2"); }, esc("32", "db2"), "db2"},
      {"azuresqldb", [](auto& p) { return WarehouseKind(p, "azuresqldb"); }, esc("33", "azuresqldb"), "azuresqldb"},
      {"azuresqldw", [](auto& p) { return WarehouseKind(p, "azuresqldw"); }, esc("33", "azuresqldw"), "azuresqldw"},
      {"kind matched exactly", [](auto& p) { return WarehouseKind(p, "Redshift"); }, "Redshift", "Redshift"},
      {"name", [](auto& p) { return WarehouseName(p, json{{"name", "Acme prod"}, {"host", "h"}}); },
       esc("36", "Acme prod"), "Acme prod"},
      {"name empty text", [](auto& p) { return WarehouseName(p, json{{"name", ""}}); }, esc("36", ""), ""},
      {"name is a number", [](auto& p) { return WarehouseName(p, json{{"name", 42}}); }, esc("33", "unnamed"),
       "unnamed"},
      {"name is null", [](auto& p) { return WarehouseName(p, json{{"name", nullptr}}); }, esc("33", "unnamed"),
       "unnamed"},
      {"no name", [](auto& p) { return WarehouseName(p, json{{"host", "h"}}); }, esc("33", "unnamed"), "unnamed"},
      {"settings absent", [](auto& p) { return WarehouseName(p, json(nullptr)); }, esc("33", "unnamed"), "unnamed"},
      {"settings not an object", [](auto& p) { return WarehouseName(p, json::array({"name"})); },
       esc("33", "unnamed"), "unnamed"},
  };
  // The case name is streamed into each failure message, so a mismatch points to its row.
  for (const auto& c : cases) {
    EXPECT_EQ(c.render(kOn), c.coloured) << c.name;
    EXPECT_EQ(c.render(kOff), c.plain) << c.name;
  }
}

}  // namespace
}  // namespace qx::print
