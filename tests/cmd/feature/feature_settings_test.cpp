// The warehouse setting switches of the feature group: what each writes,
// that everything else goes back as read, and how they fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/commands.h"
#include "cmd/feature/feature.h"
#include "cmd/feature/feature_line.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx {
namespace {

using nlohmann::json;

// A change to a record: the member at a JSON pointer set to a value, or
// removed when the value is absent.
using Change = std::pair<std::string, std::optional<json>>;

// Changes apply in the listed order, so a later change to the same pointer overrides an earlier
// one. A present value is written through the pointer, e.g. {"/settings/location", "EU"}. An
// absent value erases the pointer's last token from its parent, so {"/settings/password", nullopt}
// removes only the key "password" from record["settings"].
json applied(json record, const std::vector<Change>& changes) {
  for (const auto& [pointer, value] : changes) {
    const json::json_pointer p(pointer);
    if (value) {
      record[p] = *value;
    } else {
      record[p.parent_pointer()].erase(p.back());
    }
  }
  // The record was taken by value, so the caller's copy stays as read and can still supply
  // updatedAt for the precondition.
  return record;
}

// The rich warehouse with a plain password waiting to be encrypted.
json withPassword(json w, bool keepCiphertext) {
  // The encrypt-password cases expect this plain value to be dropped from the update and the
  // ciphertext from Secret.Encrypt written in its place.
  w["settings"]["password"] = "hunter2";
  // With keepCiphertext false the record looks never encrypted, and the expected update also gains
  // "encrypted": true. With it true the record looks already encrypted, which the Failures cases
  // show is refused unless -f is given.
  if (!keepCiphertext) w["settings"].erase("ciphertext");
  return w;
}

// Runs a feature command line against a database fake holding record.
struct SwitchRun {
  // Each run has its own fake service, so request logs and call counts never mix between cases.
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  // Declared after svc and s because members are built in declaration order, and the constructor
  // builds r from svc.url() and s.io.
  cmd::Runner r;
  // Filled by the constructor, so the command has already run once a SwitchRun exists.
  Result<void> result;

  SwitchRun(const json& record, const std::vector<std::string>& args) : r{fakes::makeDal(svc.url()), &s.io} {
    // The whole service for every switch: a switch without a password (or
    // refused before any call) leaves some of it unused.
    svc.serveResult("DatabaseSetting.GetOne", record);
    // Update echoes the record back; what matters is what was sent, read later through sent().
    svc.serveResult("DatabaseSetting.Update", record);
    // The fixed ciphertext "CT-NEW" is what the encrypt-password cases expect in
    // /settings/ciphertext.
    svc.serveResult("Secret.Encrypt", {{"ciphertext", "CT-NEW"}});
    // Runs only after all answers are registered, so the very first request already finds its
    // answer.
    result = fakes::runFeature(r, s.io, args);
  }
  // The params of the first Update call. at(0) throws when the command made none, so only runs
  // expected to succeed read this.
  json sent() const { return svc.requests("DatabaseSetting.Update").at(0).params; }
};

TEST(FeatureSettingsTest, EachSwitchWritesItsFieldsAndKeepsTheRest) {
  const json rich = fakes::richWarehouse();
  // args is the command line, record is what GetOne returns, and changes is the expected
  // difference between that record and the update's params.
  struct Case {
    std::vector<std::string> args;
    json record;
    std::vector<Change> changes;
  };
  // Worked values: durations become whole seconds, 48h = 48 × 3600 = 172800 and 90m = 5400, with
  // fractions dropped (1500ms gives 1, 2.5s gives 2). --all gives -1 even next to --window 1h, and
  // --all with --none gives -2. A window or max-connections of 0 removes the member. With no
  // flags, bigquery-location writes an empty location, frequency writes 86400 with customFrequency
  // true, and max-connections writes -1.
  const Case cases[] = {
      {{"bigquery-location", "-w", "wh-rich", "-l", "EU"}, rich, {{"/settings/location", "EU"}}},
      {{"bigquery-location", "-w", "wh-rich"}, rich, {{"/settings/location", ""}}},
      {{"dedupe-window", "-w", "wh-rich", "--window", "48h"}, rich, {{"/options/dedupeWindow", 172800}}},
      {{"dedupe-window", "-w", "wh-rich", "--window", "90m"}, rich, {{"/options/dedupeWindow", 5400}}},
      {{"dedupe-window", "-w", "wh-rich", "--all", "--none"}, rich, {{"/options/dedupeWindow", -2}}},
      {{"dedupe-window", "-w", "wh-rich", "--all", "--window", "1h"}, rich, {{"/options/dedupeWindow", -1}}},
      {{"dedupe-window", "-w", "wh-rich", "--window", "1500ms"}, rich, {{"/options/dedupeWindow", 1}}},
      // A window of 0 is carried as no window at all.
      {{"dedupe-window", "-w", "wh-rich"}, rich, {{"/options/dedupeWindow", std::nullopt}}},
      {{"encrypt-password", "-w", "wh-rich"},
       withPassword(rich, false),
       {{"/settings/password", std::nullopt}, {"/settings/ciphertext", "CT-NEW"}, {"/settings/encrypted", true}}},
      {{"encrypt-password", "-w", "wh-rich", "-f"},
       withPassword(rich, true),
       {{"/settings/password", std::nullopt}, {"/settings/ciphertext", "CT-NEW"}}},
      {{"frequency", "-w", "wh-rich"}, rich, {{"/frequency", 86400}, {"/customFrequency", true}}},
      {{"frequency", "-w", "wh-rich", "-f", "90s", "--custom=false"},
       rich,
       {{"/frequency", 90}, {"/customFrequency", false}}},
      {{"frequency", "-w", "wh-rich", "--frequency", "2.5s"}, rich, {{"/frequency", 2}, {"/customFrequency", true}}},
      {{"max-connections", "-w", "wh-rich"}, rich, {{"/options/maxConnections", -1}}},
      {{"max-connections", "-w", "wh-rich", "-m", "16"}, rich, {{"/options/maxConnections", 16}}},
      {{"max-connections", "-w", "wh-rich", "-m", "-1"}, rich, {{"/options/maxConnections", -1}}},
      {{"max-connections", "-w", "wh-rich", "-m", "0"}, rich, {{"/options/maxConnections", std::nullopt}}},
      {{"varchar-limit", "-w", "wh-rich", "--limit", "256"}, rich, {{"/options/varcharLimit", 256}}},
      {{"varchar-limit", "-w", "wh-rich"}, rich, {{"/options/varcharLimit", std::nullopt}}},
      {{"enable-warehouse", "-w", "wh-rich"}, rich, {{"/enabled", true}}},
      {{"enable-warehouse", "-w", "wh-rich", "--disable"}, rich, {{"/enabled", false}}},
  };
  for (const auto& c : cases) {
    std::string line;
    // Joins the arguments, each followed by a space, into the trace label, so a failure names its
    // command line.
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    SwitchRun run(c.record, c.args);
    // ASSERT ends the test at the first failing case, since sent() below would throw without an
    // Update call.
    ASSERT_TRUE(run.result) << run.result.error().message;
    EXPECT_EQ(run.s.out.str(), "warehouse settings updated\n");
    // The ID given with -w is the one looked up.
    EXPECT_EQ(run.svc.requests("DatabaseSetting.GetOne").at(0).params["id"], "wh-rich");
    // The whole record goes back, key by key as read, with the precondition.
    json want = applied(c.record, c.changes);
    // The read updatedAt goes back as ifUnmodifiedSince. No case's changes touch this member, so
    // it can only come from the precondition.
    want["ifUnmodifiedSince"] = c.record["updatedAt"];
    const json sent = run.sent();
    // Key by key first, so a mismatch names its key. value(key, json()) yields null for a key the
    // command left out, which then differs from any wanted non-null value.
    for (const auto& [key, value] : want.items()) EXPECT_EQ(sent.value(key, json()).dump(), value.dump()) << key;
    // The whole dump also catches keys that were sent but that want lacks, which the loop over
    // want cannot see.
    EXPECT_EQ(sent.dump(), want.dump());
  }
}

// A switch writing into options or settings must create that object when the read record lacks it
// or holds null there.
TEST(FeatureSettingsTest, MissingOptionsAndSettingsAreCreated) {
  json bare = fakes::plainWarehouse("w1", "db-bigquery", "", true);
  // Two more shapes of the same warehouse: settings present but null, and settings absent
  // altogether.
  json noSettings = bare;
  noSettings["settings"] = nullptr;
  json settingsMissing = bare;
  settingsMissing.erase("settings");
  struct Case {
    json record;
    std::vector<std::string> args;
    std::string key;
    json want;
  };
  // On a bare record, dedupe-window sets enableDedupeWindow as well as 3600, which is 1h in
  // seconds. Only the object named by key is compared; other members are not checked here.
  const Case cases[] = {
      {bare, {"dedupe-window", "-w", "w1", "--window", "1h"}, "options",
       {{"enableDedupeWindow", true}, {"dedupeWindow", 3600}}},
      {bare, {"max-connections", "-w", "w1", "-m", "4"}, "options", {{"maxConnections", 4}}},
      {bare, {"varchar-limit", "-w", "w1", "--limit", "9"}, "options", {{"varcharLimit", 9}}},
      // Options attached with every field zero: an empty object.
      {bare, {"varchar-limit", "-w", "w1"}, "options", json::object()},
      {noSettings, {"bigquery-location", "-w", "w1", "-l", "EU"}, "settings", {{"location", "EU"}}},
      {settingsMissing, {"bigquery-location", "-w", "w1", "-l", "US"}, "settings", {{"location", "US"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.key);
    SwitchRun run(c.record, c.args);
    ASSERT_TRUE(run.result) << run.result.error().message;
    // Dumps are compared so that a null where an empty object is wanted fails too.
    EXPECT_EQ(run.sent()[c.key].dump(), c.want.dump());
  }
  // A warehouse read without options still has none after another switch.
  SwitchRun run(bare, {"enable-warehouse", "-w", "w1"});
  // Unlike varchar-limit above, which attaches an empty options object, a switch that writes no
  // option leaves the member out.
  ASSERT_TRUE(run.result);
  EXPECT_FALSE(run.sent().contains("options"));
}

// Each case must fail with its exact message, print nothing and stop before Secret.Encrypt. Only
// the case marked updateFails reaches DatabaseSetting.Update.
TEST(FeatureSettingsTest, Failures) {
  const json rich = fakes::richWarehouse();
  // Variants of the rich record: a numeric password, no password or ciphertext, settings null, and
  // settings as an array.
  json numberPassword = rich;
  numberPassword["settings"].erase("ciphertext");
  numberPassword["settings"]["password"] = 1234;
  json noPassword = rich;
  noPassword["settings"].erase("ciphertext");
  json nullSettings = rich;
  nullSettings["settings"] = nullptr;
  json listSettings = rich;
  listSettings["settings"] = json::array({1});

  struct Case {
    std::vector<std::string> args;
    json record;  // null: the service doesn't know the warehouse
    std::string want;
    bool updateFails = false;
  };
  // The same failed lookup is worded differently by switch. bigquery-location, dedupe-window and
  // varchar-limit report "unable to get warehouse"; the other four report "unable to get warehouse
  // settings". encrypt-password on the rich record is refused as already encrypted. With --force
  // it fails instead for lacking a string password, just as for a numeric or missing one.
  const std::vector<Case> cases = {
      {{"bigquery-location"}, rich, "warehouse ID is required"},
      {{"dedupe-window", "--all"}, rich, "warehouse ID is required"},
      {{"encrypt-password"}, rich, "warehouse ID is required"},
      {{"frequency"}, rich, "warehouse ID is required"},
      {{"max-connections"}, rich, "warehouse ID is required"},
      {{"varchar-limit"}, rich, "warehouse ID is required"},
      {{"enable-warehouse"}, rich, "warehouse ID is required"},
      {{"bigquery-location", "-w", "x"}, nullptr, "unable to get warehouse: not found"},
      {{"dedupe-window", "-w", "x"}, nullptr, "unable to get warehouse: not found"},
      {{"varchar-limit", "-w", "x"}, nullptr, "unable to get warehouse: not found"},
      {{"encrypt-password", "-w", "x"}, nullptr, "unable to get warehouse settings: not found"},
      {{"frequency", "-w", "x"}, nullptr, "unable to get warehouse settings: not found"},
      {{"max-connections", "-w", "x"}, nullptr, "unable to get warehouse settings: not found"},
      {{"enable-warehouse", "-w", "x"}, nullptr, "unable to get warehouse settings: not found"},
      {{"enable-warehouse", "-w", "wh-rich"}, rich, "unable to update warehouse settings: record was modified", true},
      {{"encrypt-password", "-w", "wh-rich"}, rich,
       "warehouse password is already encrypted, add --force flag to proceed"},
      {{"encrypt-password", "-w", "wh-rich"}, numberPassword, "warehouse settings does not have a string password"},
      {{"encrypt-password", "-w", "wh-rich", "--force"}, rich, "warehouse settings does not have a string password"},
      {{"encrypt-password", "-w", "wh-rich"}, noPassword, "warehouse settings does not have a string password"},
      {{"encrypt-password", "-w", "wh-rich"}, nullSettings, "warehouse is missing settings"},
      {{"encrypt-password", "-w", "wh-rich"}, listSettings, "warehouse is missing settings"},
      {{"bigquery-location", "-w", "wh-rich"}, listSettings, "warehouse settings are not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " -> " + c.want);
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    // A null record means GetOne answers with an error instead of a result.
    if (c.record.is_null()) {
      svc.onError("DatabaseSetting.GetOne", "not found");
    } else {
      svc.onResult("DatabaseSetting.GetOne", c.record);
    }
    // Only the enable-warehouse case sets this, making the write itself fail after a good read.
    if (c.updateFails) svc.onError("DatabaseSetting.Update", "record was modified");
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    auto result = fakes::runFeature(r, s.io, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.want);
    EXPECT_EQ(s.out.str(), "");
    // Update is called exactly once in the updateFails case and never otherwise, so every other
    // refusal happens before writing.
    EXPECT_EQ(svc.callCount("DatabaseSetting.Update"), c.updateFails ? 1u : 0u);
    EXPECT_EQ(svc.callCount("Secret.Encrypt"), 0u);
    // A missing warehouse ID is refused before any request at all, not just before the write.
    if (c.want == "warehouse ID is required") {
      EXPECT_TRUE(svc.requests().empty());
    }
  }
}

// Neither the plain password nor the new ciphertext may appear in an error, even when a service's
// own message quotes them.
TEST(FeatureSettingsTest, EncryptPasswordKeepsSecretsOutOfErrors) {
  // The plain password is "hunter2" and there is no ciphertext, so encryption goes ahead without
  // --force.
  const json record = withPassword(fakes::richWarehouse(), false);
  {
    // A secrets service that quotes the request in its refusal.
    fakes::JsonRpcServer svc;
    svc.onResult("DatabaseSetting.GetOne", record);
    svc.onError("Secret.Encrypt", "cannot encrypt hunter2");
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    // Called directly with the warehouse ID and force false, without flag parsing.
    auto result = cmd::feature::EncryptPassword(r, {"wh-rich", false});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("unable to encrypt password: ")) << result.error().message;
    // The service's quote of the password is removed from the wrapped message, while the prefix
    // stays.
    EXPECT_EQ(result.error().message.find("hunter2"), std::string::npos);
    // The plain password does reach Secret.Encrypt, in the plaintext param; only the error text
    // hides it.
    EXPECT_EQ(svc.requests("Secret.Encrypt").at(0).params["plaintext"], "hunter2");
    // A failed encryption stops the command before any write.
    EXPECT_EQ(svc.callCount("DatabaseSetting.Update"), 0u);
  }
  {
    // A database service that quotes the record in its refusal.
    fakes::JsonRpcServer svc;
    svc.onResult("DatabaseSetting.GetOne", record);
    svc.onResult("Secret.Encrypt", {{"ciphertext", "CT-SECRET"}});
    // This refusal quotes both the freshly made ciphertext and the old plain password.
    svc.onError("DatabaseSetting.Update", "conflict on {ciphertext: CT-SECRET, password: hunter2}");
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};
    auto result = cmd::feature::EncryptPassword(r, {"wh-rich", false});
    ASSERT_FALSE(result);
    // Both quoted values become <REDACTED>, while the rest of the service's text is kept word for
    // word.
    EXPECT_EQ(result.error().message,
              "unable to update warehouse settings: conflict on {ciphertext: <REDACTED>, password: <REDACTED>}");
    // Nothing reaches either stream, not even a partial success line.
    EXPECT_EQ(s.out.str() + s.err.str(), "");
  }
}

// Repeats the redaction check for a switch that does not touch the password, once for each
// password from fakes::awkwardPasswords().
TEST(FeatureSettingsTest, RefusalQuotingTheRecordShowsNoSecret) {
  for (const auto& password : fakes::awkwardPasswords()) {
    SCOPED_TRACE(password);
    fakes::JsonRpcServer svc;
    fakes::serveWarehouseRefusingUpdate(svc, password);
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url()), &s.io};

    auto result = cmd::feature::BigqueryLocation(r, {"wh-rich", "EU"});
    ASSERT_FALSE(result);
    fakes::expectRefusalHidesPassword(result.error().message, "unable to update warehouse settings");
    EXPECT_EQ(s.out.str() + s.err.str(), "");
  }
}

// Values the flag parser cannot read fail the run with no request and no output. The values are a
// duration with a space, a number without a unit, words or a fraction where an integer is wanted,
// and a non-boolean value for a boolean flag.
TEST(FeatureSettingsTest, RefusedFlagValuesReachNoService) {
  const std::vector<std::vector<std::string>> lines = {
      {"dedupe-window", "-w", "wh-rich", "--window", "3 days"},
      {"frequency", "-w", "wh-rich", "-f", "90"},
      {"max-connections", "-w", "wh-rich", "-m", "many"},
      {"varchar-limit", "-w", "wh-rich", "--limit", "1.5"},
      {"enable-warehouse", "-w", "wh-rich", "--disable=maybe"},
      {"qa", "--low", "ten"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    SwitchRun run(fakes::richWarehouse(), args);
    ASSERT_FALSE(run.result);
    // requests() without a method covers every call, so an empty list means no call of any kind
    // was made.
    EXPECT_TRUE(run.svc.requests().empty());
    EXPECT_EQ(run.s.out.str(), "");
  }
}

// A negative value would reach the pipeline as one of its sentinels (a
// window of -1s as "dedupe all time", -2s as "never"), or as nonsense; only
// --all, --none and the defaults give those.
TEST(FeatureSettingsTest, NegativeValuesAreRefusedBeforeAnyCall) {
  // Every dedupe-window case expects this one message, which points to --all and --none for the
  // sentinel values.
  const std::string window = "--window must not be negative (use --all to dedupe all time, --none to never dedupe)";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // --all does not let a negative --window through. The dedupe-window line without -w fails on its
  // value rather than on the missing ID, so values are checked first. The smallest 64-bit integer
  // gets the same "below -1" message as -2, and -1ns, one nanosecond under zero, is already
  // negative.
  const std::vector<Case> cases = {
      {{"dedupe-window", "-w", "wh-rich", "--window", "-1s"}, window},
      {{"dedupe-window", "-w", "wh-rich", "--window", "-2s"}, window},
      {{"dedupe-window", "-w", "wh-rich", "--window=-1ns"}, window},
      {{"dedupe-window", "-w", "wh-rich", "--all", "--window", "-1s"}, window},
      {{"dedupe-window", "--window", "-72h"}, window},
      {{"frequency", "-w", "wh-rich", "-f", "-1h"}, "--frequency must not be negative"},
      {{"frequency", "-w", "wh-rich", "--frequency", "-500ms"}, "--frequency must not be negative"},
      {{"varchar-limit", "-w", "wh-rich", "--limit", "-1"}, "--limit must not be negative (0 = default)"},
      {{"max-connections", "-w", "wh-rich", "-m", "-2"}, "--max-connections must not be below -1"},
      {{"max-connections", "-w", "wh-rich", "-m", "-9223372036854775808"}, "--max-connections must not be below -1"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    SwitchRun run(fakes::richWarehouse(), c.args);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().message, c.want);
    EXPECT_TRUE(run.svc.requests().empty());
    EXPECT_EQ(run.s.out.str(), "");
  }
}

// No fake service is started; building the tree and reading help texts need none.
TEST(FeatureSettingsTest, GroupCommand) {
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal("http://127.0.0.1:9/rpc"), &s.io};
  auto group = cmd::newFeatureCommand(r);
  EXPECT_EQ(group->shortHelp(), "Toggle warehouse related features");
  EXPECT_EQ(group->longHelp(), "Enable or disable features on customer warehouses, specific to the v2 pipeline.");
  // The group only holds subcommands and cannot be run on its own.
  EXPECT_FALSE(group->runnable());
  std::vector<std::string> names;
  for (const auto& c : group->children()) names.push_back(c->name());
  // Help lists them in alphabetical order.
  EXPECT_EQ(names, (std::vector<std::string>{"bigquery-location", "dedupe-window", "enable-warehouse",
                                             "enable-warehouse-project", "encrypt-password", "frequency",
                                             "gdpr-bigquery-batch", "max-connections", "nested-objects", "qa",
                                             "telvane-source", "varchar-limit"}));
  const auto* frequency = group->child("frequency");
  ASSERT_NE(frequency, nullptr);
  EXPECT_EQ(frequency->shortHelp(), "Set the sync frequency for a warehouse");
  auto* custom = group->child("frequency")->lookup("custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->usage, "if unset, the frequency will be reset by the frequency updater on it's next run");
  // The frequency default prints as 24h0m0s, the 86400 seconds a bare frequency switch writes in
  // the first test.
  EXPECT_EQ(group->child("frequency")->lookup("frequency")->defaultText, "24h0m0s");
}

}  // namespace
}  // namespace qx
