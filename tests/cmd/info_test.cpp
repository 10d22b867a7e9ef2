/*
 * Tests the info command, which reads one warehouse through a fake database service and prints a
 * report of bordered tables. The report shows the warehouse itself, then Settings, Options,
 * Advanced Sync and Vacuum sections; with raw it prints the record as JSON instead. Times are
 * judged against the fixed kNow, so relative texts like "1 day ago" stay stable. Env serves the
 * database plus a secrets service, and cells() turns a printed report into a map from section/key
 * to value that most tests compare against. Cases cover which rows appear, colours, password
 * redaction and decryption, finding a warehouse by ID or picker, and failures that print nothing.
 */
#include "cmd/info.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using nlohmann::json;

// Fixed clock for relative times: an updatedAt of 2024-05-01T10:00:00Z is one day before it and
// prints "1 day ago".
const Time kNow = *parseRFC3339("2024-05-02T10:00:00Z");

// A fake database service holding the warehouses, workspace ws-1 "acme", and
// a secrets service answering decryptions.
struct Env {
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  cmd::Runner r;

  // input feeds the picker's prompts, and color turns on colour output. The runner starts with no
  // DAL, which is attached once the services are served.
  explicit Env(std::vector<json> warehouses, std::string input = "", bool color = false)
      : s(std::move(input), color), r{nullptr, &s.io} {
    fakes::serveDatabase(svc, std::move(warehouses));
    // Decryptions answer "s3cret!", which the password and flag tests expect to find printed.
    svc.serveResult("Secret.Decrypt", json{{"plaintext", "s3cret!"}});
    r.dal = fakes::makeDal(svc.url());
  }
};

// Points in the expected report: settings rows are sorted by key, numbers from 1e+06 up print in
// exponent form, and the ciphertext is redacted. The VARCHAR limit gets thousands separators. The
// vacuum Next Run is the last start plus the interval: 2024-04-20 plus 2 weeks is 2024-05-04, at
// the 04:00 UTC hour.
TEST(InfoCommand, FullReport) {
  Env e(std::vector<json>{fakes::richWarehouse()});
  auto result = cmd::Info(e.r, {"wh-rich", "", false, false}, kNow);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(e.s.out.str(),
            "+--------------+-------------------------------------------------------------+\n"
            "| Name         | Main <DW>                                                   |\n"
            "| Kind         | redshift                                                    |\n"
            "| ID           | wh-rich                                                     |\n"
            "| Enabled      | ✕                                                           |\n"
            "| Version      | 2                                                           |\n"
            "| Frequency    | 1 hour (custom)                                             |\n"
            "| Workspace    | acme (ws-1)                                                 |\n"
            "| Created      | 1 year ago (2023-01-02T03:04:05+02:00) by ops@example.com   |\n"
            "| Last Updated | 1 day ago (2024-05-01T10:00:00Z)                            |\n"
            "| Dashboard    | https://app.doraredevi.com/acme/warehouses/wh-rich/overview |\n"
            "+--------------+-------------------------------------------------------------+\n"
            "\n"
            "Settings:\n"
            "+------------+-----------------------------+\n"
            "| big        | 1.8446744073709552e+19      |\n"
            "| ciphertext | <REDACTED>                  |\n"
            "| encrypted  | true                        |\n"
            "| exact      | 9.007199254740992e+15       |\n"
            "| host       | db.example.com              |\n"
            "| list       | [1 2]                       |\n"
            "| million    | 1e+06                       |\n"
            "| name       | Main <DW>                   |\n"
            "| neg        | -9.223372036854776e+18      |\n"
            "| nested     | map[a:1 b:x c:[true <nil>]] |\n"
            "| nothing    | <nil>                       |\n"
            "| port       | 5439                        |\n"
            "| ratio      | 0.25                        |\n"
            "+------------+-----------------------------+\n"
            "\n"
            "Options:\n"
            "+------------------------+----------------+\n"
            "| Allows Engineer Access | ✕              |\n"
            "| Nested Objects         | ✔              |\n"
            "| Max Connections        | 8              |\n"
            "| Dedupe Strategy        | only 3 days    |\n"
            "| VARCHAR Limit          | 65,535         |\n"
            "| Redshift DISTKEY       | user_id, event |\n"
            "| Redshift SORTKEY       | received_at    |\n"
            "+------------------------+----------------+\n"
            "\n"
            "Advanced Sync:\n"
            "+-------------+--------------+\n"
            "| Enabled     | ✔            |\n"
            "| Times (UTC) | 03:00, 15:00 |\n"
            "+-------------+--------------+\n"
            "\n"
            "Vacuum:\n"
            "+-----------+---------------------------------------+\n"
            "| Enabled   | ✔                                     |\n"
            "| Frequency | every 2 weeks (04:00 UTC)             |\n"
            "| Last Run  | arn:aws:ecs:us-east-1:1:task/vac-1    |\n"
            "| Started   | 1 week ago (2024-04-20T04:00:00Z)     |\n"
            "| Next Run  | 1 day from now (2024-05-04T04:00:00Z) |\n"
            "+-----------+---------------------------------------+\n");
}

// The report's cells by section: "Settings:/port" -> "5439"; the warehouse
// table's rows have no section ("/Name"). Colour sequences are kept.
std::map<std::string, std::string> cells(const std::string& out) {
  // A heading line sets the section for every row after it until the next heading. Rows of the
  // first table come before any heading and get keys like "/Name". Blank lines and border lines
  // starting with '+' are skipped.
  std::map<std::string, std::string> m;
  std::string section;
  size_t start = 0;
  while (start < out.size()) {
    // A last line without a newline still ends at the end of the string.
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '+') continue;
    if (line[0] != '|') {
      section = line;
      continue;
    }
    // "| key | value |"
    const size_t mid = line.find(" | ");
    // The key runs from after "| " to the first " | ", so a key cannot contain that separator. For
    // example, "| port       | 5439   |" gives "port" and "5439" once the padding is trimmed.
    std::string key = line.substr(2, mid - 2);
    // The value runs from after the separator up to the closing " |", dropping its last two
    // characters.
    std::string value = line.substr(mid + 3, line.size() - mid - 3 - 2);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // A later row with the same section and key overwrites an earlier one.
    m[section + "/" + key] = value;
  }
  return m;
}

// Each case changes one plain warehouse and checks only the rows it names, each either by value or
// as absent.
TEST(InfoCommand, RowsComeAndGo) {
  const std::string absent = "(absent)";
  struct Case {
    std::string name;
    std::function<void(json&)> change;
    std::map<std::string, std::string> want;  // value, or absent
  };
  // A plain record shows an unknown frequency, engineer access allowed and nested objects off,
  // with no rows for unset options or sections. "4 months ago" is 2024-01-01 measured from kNow.
  const Case cases[] = {
      {"defaults",
       [](json&) {},
       {{"/Name", "plain"},
        {"/Enabled", "✔"},
        {"/Frequency", "unknown"},
        {"/Created", "4 months ago (2024-01-01T00:00:00Z)"},
        {"/Last Updated", absent},
        {"Options:/Allows Engineer Access", "✔"},
        {"Options:/Nested Objects", "✕"},
        {"Options:/Max Connections", absent},
        {"Options:/Dedupe Strategy", absent},
        {"Options:/VARCHAR Limit", absent},
        {"Options:/Redshift DISTKEY", absent},
        {"Options:/Redshift SORTKEY", absent},
        {"Advanced Sync:/Enabled", absent},
        {"Vacuum:/Enabled", absent}}},
      {"enabled absent shows false", [](json& w) { w.erase("enabled"); }, {{"/Enabled", "✕"}}},
      {"frequency without custom",
       [](json& w) {
         // 90 seconds reads as 1 minute 30 seconds; with customFrequency false no "(custom)"
         // follows.
         w["frequency"] = 90;
         w["customFrequency"] = false;
       },
       {{"/Frequency", "1 minute 30 seconds"}}},
      {"frequency custom",
       [](json& w) {
         // 93784 = 86400 + 7200 + 180 + 4, one of each unit from a day down to a second.
         w["frequency"] = 93784;
         w["customFrequency"] = true;
       },
       {{"/Frequency", "1 day 2 hours 3 minutes 4 seconds (custom)"}}},
      {"creator and last change",
       [](json& w) {
         w["createdBy"] = "ann";
         // Ninety seconds before kNow reads as "1 minute ago": the relative text keeps only the
         // largest whole unit.
         w["updatedAt"] = "2024-05-02T09:58:30Z";
       },
       {{"/Created", "4 months ago (2024-01-01T00:00:00Z) by ann"},
        {"/Last Updated", "1 minute ago (2024-05-02T09:58:30Z)"}}},
      {"dedupe everything",
       [](json& w) {
         // Dedupe enabled with no window reads as everything, the same as -1 below.
         w["options"] = {{"enableDedupeWindow", true}};
       },
       {{"Options:/Dedupe Strategy", "everything"}}},
      {"dedupe everything (-1)",
       [](json& w) {
         w["options"] = {{"enableDedupeWindow", true}, {"dedupeWindow", -1}};
       },
       {{"Options:/Dedupe Strategy", "everything"}}},
      {"dedupe nothing",
       [](json& w) {
         // -2 is the never-dedupe value and reads as nothing.
         w["options"] = {{"enableDedupeWindow", true}, {"dedupeWindow", -2}};
       },
       {{"Options:/Dedupe Strategy", "nothing"}}},
      {"dedupe window",
       [](json& w) {
         // 259200 / 86400 = 3, so the window reads as "only 3 days".
         w["options"] = {{"enableDedupeWindow", true}, {"dedupeWindow", 259200}};
       },
       {{"Options:/Dedupe Strategy", "only 3 days"}}},
      {"dedupe off",
       [](json& w) {
         // A window without enableDedupeWindow shows no dedupe row at all.
         w["options"] = {{"dedupeWindow", 259200}};
       },
       {{"Options:/Dedupe Strategy", absent}}},
      {"dist keys only",
       [](json& w) {
         // An empty key list shows no row, just as a missing one does.
         w["options"] = {{"redshift_events_dist_keys", {"a", "b"}}, {"redshift_events_sort_keys", json::array()}};
       },
       {{"Options:/Redshift DISTKEY", "a, b"}, {"Options:/Redshift SORTKEY", absent}}},
      {"sort keys only",
       [](json& w) {
         w["options"] = {{"redshift_events_sort_keys", {"t"}}};
       },
       {{"Options:/Redshift DISTKEY", absent}, {"Options:/Redshift SORTKEY", "t"}}},
      {"limits",
       [](json& w) {
         // 1234567 prints as 1,234,567, and disallowDirectAccess true turns the engineer access
         // cell to ✕.
         w["options"] = {{"varcharLimit", 1234567}, {"maxConnections", 3}, {"disallowDirectAccess", true}};
       },
       {{"Options:/VARCHAR Limit", "1,234,567"},
        {"Options:/Max Connections", "3"},
        {"Options:/Allows Engineer Access", "✕"}}},
      {"advanced sync without times",
       [](json& w) {
         w["advancedSync"] = {{"enabled", false}};
       },
       {{"Advanced Sync:/Enabled", "✕"}, {"Advanced Sync:/Times (UTC)", absent}}},
      {"advanced sync without true hours",
       [](json& w) {
         // Neither key yields a time, one being false and the other not an hour, so the Times row
         // is present but empty.
         w["advancedSync"] = {{"enabled", true}, {"times", {{"3", false}, {"noon", true}}}};
       },
       {{"Advanced Sync:/Enabled", "✔"}, {"Advanced Sync:/Times (UTC)", ""}}},
      {"vacuum not run yet",
       [](json& w) {
         // Without a last run only the schedule rows show; Last Run, Started and Next Run all need
         // one.
         w["vacuum"] = {{"enabled", true}, {"interval", "days"}, {"intervalCount", 3}, {"utcHour", 5}};
       },
       {{"Vacuum:/Enabled", "✔"},
        {"Vacuum:/Frequency", "every 3 days (05:00 UTC)"},
        {"Vacuum:/Last Run", absent},
        {"Vacuum:/Started", absent},
        {"Vacuum:/Next Run", absent}}},
      {"vacuum without schedule",
       [](json& w) {
         // A disabled vacuum with no interval shows no Frequency row.
         w["vacuum"] = {{"enabled", false}};
       },
       {{"Vacuum:/Enabled", "✕"}, {"Vacuum:/Frequency", absent}}},
      {"vacuum of another kind",
       [](json& w) {
         // On another database kind the whole Vacuum section is left out, even with vacuum
         // enabled.
         w["databaseId"] = "db-postgres";
         w["vacuum"] = {{"enabled", true}, {"intervalCount", 3}};
       },
       {{"/Kind", "postgres"}, {"Vacuum:/Enabled", absent}}},
  };
  for (const auto& c : cases) {
    json w = fakes::plainWarehouse("w1", "db-redshift", "plain", true);
    c.change(w);
    Env e(std::vector<json>{w});
    auto result = cmd::Info(e.r, {"w1", "", false, false}, kNow);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    const auto got = cells(e.s.out.str());
    for (const auto& [key, value] : c.want) {
      auto it = got.find(key);
      // The absent marker requires the row to be missing; any other value must match exactly.
      if (value == absent) {
        EXPECT_EQ(it, got.end()) << c.name << ": " << key;
      } else if (it == got.end()) {
        // Prints the whole report so a missing row can be seen in context.
        ADD_FAILURE() << c.name << ": no row " << key << "\n" << e.s.out.str();
      } else {
        EXPECT_EQ(it->second, value) << c.name << ": " << key;
      }
    }
  }
}

// With settings null or an empty object the Settings heading still prints, followed straight by a
// blank line and Options.
TEST(InfoCommand, SettingsHeadingWithoutSettings) {
  for (json settings : {json(nullptr), json::object()}) {
    json w = fakes::plainWarehouse("w1", "db-redshift", "", true);
    w["settings"] = settings;
    Env e(std::vector<json>{w});
    ASSERT_TRUE(cmd::Info(e.r, {"w1", "", false, false}, kNow));
    EXPECT_NE(e.s.out.str().find("\nSettings:\n\nOptions:\n+"), std::string::npos) << e.s.out.str();
  }
}

// Integers up to 123456 print as written, but 1000000 prints as 1e+06 and the largest unsigned
// 64-bit value in exponent form. Null prints as <nil>. Objects print as map[...] with keys in
// sorted order, and arrays print space-separated in brackets, both nesting the same way.
TEST(InfoCommand, SettingValueTexts) {
  struct Case {
    json value;
    std::string want;
  };
  const Case cases[] = {
      {"text", "text"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {nullptr, "<nil>"},
      {5439, "5439"},
      {-3, "-3"},
      {123456, "123456"},
      {1000000, "1e+06"},
      {0.25, "0.25"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {json::parse("18446744073709551615"), "1.8446744073709552e+19"},
      {json::parse(R"({"b":"x","a":1})"), "map[a:1 b:x]"},
      {json::parse(R"([1,"a",null,[2]])"), "[1 a <nil> [2]]"},
      {json::parse(R"({"m":{"k":[true]}})"), "map[m:map[k:[true]]]"},
      {json::object(), "map[]"},
      {json::array(), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::settingValueText(c.value), c.want) << c.value.dump();
}

// With colour on, each cell carries its own colour. The cells map keeps the sequences, so expected
// values are painted with a Palette of the same setting.
TEST(InfoCommand, Colours) {
  json w = fakes::plainWarehouse("w1", "db-redshift", "plain", false);
  // A clear password is redacted and faint when --show-password is not given, and its text never
  // appears in the output.
  w["settings"]["password"] = "pw-in-clear";
  w["frequency"] = 60;
  w["customFrequency"] = true;
  w["createdBy"] = "ann";
  w["options"] = {{"enableDedupeWindow", true}, {"dedupeWindow", 600}, {"maxConnections", 2}};
  Env e(std::vector<json>{w}, "", /*color=*/true);
  ASSERT_TRUE(cmd::Info(e.r, {"w1", "", false, false}, kNow));
  const Palette pal{true};
  const auto got = cells(e.s.out.str());
  EXPECT_EQ(got.at("/Name"), pal.cyan("plain"));
  EXPECT_EQ(got.at("/Kind"), pal.red("redshift"));
  EXPECT_EQ(got.at("/Enabled"), pal.red("✕"));
  EXPECT_EQ(got.at("/Frequency"), "1 minute (" + pal.magenta("custom") + ")");
  EXPECT_EQ(got.at("/Created"),
            pal.green("4 months ago") + " (" + pal.faint("2024-01-01T00:00:00Z") + ") by " + pal.cyan("ann"));
  EXPECT_EQ(got.at("/Dashboard"), pal.paint("4;36", "https://app.doraredevi.com/acme/warehouses/w1/overview"));
  // Section headings are painted too, so the painted heading is part of each key in cells().
  EXPECT_EQ(got.at(pal.paint("1;4", "Settings:") + "/password"), pal.faint("<REDACTED>"));
  EXPECT_EQ(got.at(pal.paint("1;4", "Options:") + "/Allows Engineer Access"), pal.green("✔"));
  EXPECT_EQ(got.at(pal.paint("1;4", "Options:") + "/Dedupe Strategy"), pal.yellow("only 10 minutes"));
  EXPECT_EQ(got.at(pal.paint("1;4", "Options:") + "/Max Connections"), pal.cyan("2"));
  EXPECT_EQ(e.s.out.str().find("pw-in-clear"), std::string::npos);

  // This record has an empty name and no frequency; both placeholders come out yellow, while the
  // "nothing" dedupe strategy is red.
  json unknown = fakes::plainWarehouse("w1", "db-redshift", "", true);
  unknown["options"] = {{"enableDedupeWindow", true}, {"dedupeWindow", -2}};
  Env e2(std::vector<json>{unknown}, "", true);
  ASSERT_TRUE(cmd::Info(e2.r, {"w1", "", false, false}, kNow));
  const auto got2 = cells(e2.s.out.str());
  EXPECT_EQ(got2.at("/Frequency"), pal.yellow("unknown"));
  EXPECT_EQ(got2.at("/Name"), pal.yellow("unnamed"));
  EXPECT_EQ(got2.at(pal.paint("1;4", "Options:") + "/Dedupe Strategy"), pal.red("nothing"));
}

// Without show, the ciphertext and any password are redacted and nothing is decrypted. With show
// and a text ciphertext, the decrypted text replaces the password row and the ciphertext and
// encrypted rows go; one decryption asks for CT-9. A clear password, or a ciphertext that is not
// text, is shown as read without any decryption.
TEST(InfoCommand, Passwords) {
  struct Case {
    std::string name;
    json settings;
    bool show;
    std::map<std::string, std::string> want;  // "(absent)" for rows that must not show
    bool wantDecrypt;
  };
  const Palette pal{true};
  const std::string redacted = pal.faint("<REDACTED>");
  const std::string absent = "(absent)";
  const Case cases[] = {
      {"ciphertext hidden",
       {{"ciphertext", "CT-9"}, {"encrypted", true}},
       false,
       {{"ciphertext", redacted}, {"encrypted", "true"}, {"password", absent}},
       false},
      {"ciphertext and stale password hidden",
       {{"ciphertext", "CT-9"}, {"password", "old"}},
       false,
       {{"ciphertext", redacted}, {"password", redacted}},
       false},
      {"ciphertext shown",
       {{"ciphertext", "CT-9"}, {"encrypted", true}, {"password", "old"}},
       true,
       {{"ciphertext", absent}, {"encrypted", absent}, {"password", pal.faint("s3cret!")}},
       true},
      {"clear password shown as read", {{"password", "pw"}}, true, {{"password", "pw"}}, false},
      {"non-text ciphertext left alone", {{"ciphertext", 5}}, true, {{"ciphertext", "5"}}, false},
  };
  for (const auto& c : cases) {
    json w = fakes::plainWarehouse("w1", "db-redshift", "", true);
    w["settings"] = c.settings;
    Env e(std::vector<json>{w}, "", true);
    auto result = cmd::Info(e.r, {"w1", "", c.show, false}, kNow);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    const auto got = cells(e.s.out.str());
    for (const auto& [key, value] : c.want) {
      auto it = got.find(pal.paint("1;4", "Settings:") + "/" + key);
      if (value == absent) {
        EXPECT_EQ(it, got.end()) << c.name << ": " << key;
      } else {
        // Checks presence and value together, so a missing row fails without dereferencing end().
        EXPECT_TRUE(it != got.end() && it->second == value) << c.name << ": " << key;
      }
    }
    const auto decrypts = e.svc.requests("Secret.Decrypt");
    EXPECT_EQ(decrypts.size(), c.wantDecrypt ? 1u : 0u) << c.name;
    if (c.wantDecrypt) {
      EXPECT_EQ(decrypts[0].params["ciphertext"], "CT-9");
    }
    if (!c.show) {
      // A hidden ciphertext must not appear anywhere in the output, not just in its own cell.
      EXPECT_EQ(e.s.out.str().find("CT-9"), std::string::npos) << c.name;
    }
  }

  // A failed decryption ends the command before any of the report.
  json w = fakes::plainWarehouse("w1", "db-redshift", "", true);
  w["settings"] = {{"ciphertext", "CT-9"}};
  fakes::JsonRpcServer svc;
  fakes::serveDatabase(svc, {w});
  svc.onError("Secret.Decrypt", "AccessDeniedException: not allowed to use key");
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
  // The table report and raw JSON fail the same way; the shared out stream stays empty through
  // both runs.
  for (bool raw : {false, true}) {
    auto result = cmd::Info(r, {"w1", "", true, raw}, kNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unable to decrypt password: AccessDeniedException: not allowed to use key");
    EXPECT_EQ(s.out.str(), "");
  }
}

TEST(InfoCommand, RawRecord) {
  json original = fakes::richWarehouse();
  // A C1 control (CSI) in a setting is escaped like ESC: the same JSON.
  original["settings"]["note"] = "x\u009b2J";
  for (bool color : {false, true}) {
    Env e(std::vector<json>{original}, "", color);
    ASSERT_TRUE(cmd::Info(e.r, {"wh-rich", "", false, true}, kNow));
    const std::string out = e.s.out.str();
    const Palette pal{color};
    const std::string redacted = color ? R"(\u001b[2m\u003cREDACTED\u003e\u001b[0m)" : R"(\u003cREDACTED\u003e)";
    EXPECT_NE(out.find(R"(    "ciphertext": ")" + redacted + "\""), std::string::npos) << out;
    EXPECT_NE(out.find(R"("name": "Main \u003cDW\u003e")"), std::string::npos);
    EXPECT_TRUE(out.starts_with("{\n  \"id\": \"wh-rich\",\n  \"version\": 7,\n")) << out;
    EXPECT_TRUE(out.ends_with("\n}\n"));
    EXPECT_EQ(out.find("CIPHERTEXT-123"), std::string::npos);
    EXPECT_NE(out.find(R"("note": "x\u009b2J")"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;

    // Apart from the redaction the record is printed exactly as read.
    json parsed = json::parse(out);
    // The redacted value is the faint placeholder under colour and the plain one without.
    EXPECT_EQ(parsed["settings"]["ciphertext"], pal.faint("<REDACTED>"));
    // Restoring the read ciphertext must give back the original dump, so nothing else was changed,
    // added or dropped.
    parsed["settings"]["ciphertext"] = original["settings"]["ciphertext"];
    EXPECT_EQ(parsed.dump(), original.dump());
  }
}

TEST(InfoCommand, FindingTheWarehouse) {
  // Selection: the ID wins and the workspace comes from the warehouse itself.
  {
    json w = fakes::plainWarehouse("w1", "db-redshift", "a", true);
    w["workspaceId"] = "ws-2";
    fakes::JsonRpcServer svc;
    fakes::serveDatabase(svc, {w}, {fakes::workspace("ws-1", "acme"), fakes::workspace("ws-2", "beta")});
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    // The slug "acme" is ignored when an ID is given; the workspace shown is ws-2 "beta", from the
    // warehouse's own workspaceId.
    ASSERT_TRUE(cmd::Info(r, {"w1", "acme", false, false}, kNow));
    EXPECT_EQ(cells(s.out.str()).at("/Workspace"), "beta (ws-2)");
    const auto lookups = svc.requests("Workspace.GetOne");
    // Exactly one workspace lookup, for ws-2, and no listing of warehouses.
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].params["id"], "ws-2");
    EXPECT_EQ(svc.callCount("DatabaseSetting.GetAll"), 0u);
  }
  // By slug, through the picker.
  {
    // The first answer, 2, is outside 0-1, so the picker asks again and then takes 1, the second
    // warehouse w2.
    Env e(std::vector<json>{fakes::plainWarehouse("w1", "db-redshift", "a", true),
                            fakes::plainWarehouse("w2", "db-postgres", "b", true)},
          "2\n1\n");
    ASSERT_TRUE(cmd::Info(e.r, {"", "acme", false, false}, kNow));
    const std::string out = e.s.out.str();
    // Both prompts appear on out before the report, so the report is parsed from the text after
    // them.
    const std::string prompts = "[?] Pick a warehouse: please enter a number from 0-1\n[?] Pick a warehouse: \n";
    ASSERT_NE(out.find(prompts), std::string::npos) << out;
    const auto report = cells(out.substr(out.find(prompts) + prompts.size()));
    EXPECT_EQ(report.at("/ID"), "w2");
    EXPECT_EQ(report.at("/Kind"), "postgres");
  }
}

// Every failure leaves out empty, except for the empty workspace, whose picker writes a lone
// newline before failing.
TEST(InfoCommand, FailuresPrintNoReport) {
  struct Case {
    std::string name;
    cmd::InfoParams params;
    std::function<void(fakes::JsonRpcServer&)> setup;
    std::string wantError;
    std::string wantOut;
  };
  // One database serves most cases: w1 has a database kind the service cannot find, w-orphan
  // points at a workspace that is not served, and ws-3 has no warehouses.
  auto standard = [](fakes::JsonRpcServer& s) {
    json orphan = fakes::plainWarehouse("w-orphan", "db-redshift", "", true);
    orphan["workspaceId"] = "ws-gone";
    fakes::serveDatabase(s, {fakes::plainWarehouse("w1", "db-gone", "", true), orphan},
                         {fakes::workspace("ws-1", "acme"), fakes::workspace("ws-3", "empty")});
  };
  // The raw case fails on the unknown kind too, so the kind is read even when only JSON is
  // printed.
  const Case cases[] = {
      {"neither id nor slug", {"", "", false, false}, standard, "missing warehouse", ""},
      {"unknown warehouse", {"w-missing", "", false, false}, standard, "unable to get warehouse: not found", ""},
      {"warehouse without workspace",
       {"w-orphan", "", false, false},
       standard,
       "unable to get workspace: not found",
       ""},
      {"unknown kind",
       {"w1", "", false, false},
       standard,
       "unable to get warehouse kind: failed to get database metadata from mongo: not found",
       ""},
      {"unknown kind, raw",
       {"w1", "", false, true},
       standard,
       "unable to get warehouse kind: failed to get database metadata from mongo: not found",
       ""},
      {"unknown slug", {"", "nope", false, false}, standard, "unable to get workspace: not found", ""},
      {"empty workspace",
       {"", "empty", false, false},
       standard,
       "unable to choose warehouse: no warehouses to pick from",
       "\n"},
      {"warehouses unavailable",
       {"", "acme", false, false},
       [](fakes::JsonRpcServer& s) {
         // The workspace lookup succeeds, but listing its warehouses fails.
         s.onResult("Workspace.GetOne", fakes::workspace("ws-1", "acme"));
         s.onError("DatabaseSetting.GetAll", "db down");
       },
       "unable to get warehouses: db down",
       ""},
  };
  for (const auto& c : cases) {
    fakes::JsonRpcServer svc;
    c.setup(svc);
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    auto result = cmd::Info(r, c.params, kNow);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.wantError) << c.name;
    EXPECT_EQ(s.out.str(), c.wantOut) << c.name;
  }
}

// Both runs share one out stream, so the second search also sees the first run's output.
TEST(InfoCommand, Flags) {
  Env e(std::vector<json>{fakes::richWarehouse()}, "", false);
  cmdline::Command root("quorvex", "root");
  root.add(cmd::newInfoCommand(e.r));
  // -r is the short form of raw, and without --show-password nothing is decrypted.
  ASSERT_TRUE(cmdline::execute(root, {"info", "-r", "-w", "wh-rich"}, e.s.io));
  EXPECT_TRUE(e.s.out.str().starts_with("{\n"));
  EXPECT_EQ(e.svc.callCount("Secret.Decrypt"), 0u);

  // With --show-password the raw JSON carries the decrypted text in the password member, after a
  // single decryption.
  ASSERT_TRUE(cmdline::execute(root, {"info", "--show-password", "--raw", "--warehouse-id", "wh-rich"}, e.s.io));
  EXPECT_EQ(e.svc.callCount("Secret.Decrypt"), 1u);
  EXPECT_NE(e.s.out.str().find(R"("password": "s3cret!")"), std::string::npos);

  auto* info = root.child("info");
  EXPECT_EQ(info->shortHelp(), "Print high-level information about a warehouse");
  EXPECT_EQ(info->flags().find("warehouse-id")->usage, "warehouse");
  EXPECT_EQ(info->flags().find("workspace-slug")->usage, "will show a picker for warehouses from workspace");
  EXPECT_EQ(info->flags().find("show-password")->usage, "decrypt and show the password");
  // show-password has no one-letter form.
  EXPECT_EQ(info->flags().find("show-password")->shorthand, 0);
  EXPECT_EQ(info->flags().find("raw")->usage, "print raw JSON");
  // The upper-case -W is the short form of the workspace slug.
  EXPECT_EQ(info->flags().findShort('W')->name, "workspace-slug");
}

}  // namespace
}  // namespace qx
