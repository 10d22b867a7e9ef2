/*
 * Tests the wire codec's decode, encode, encodeIndent and fromValue on records that describe their
 * members through wireFields. Each record lists field or embed entries in order, with kOmitEmpty
 * and kQuoted flags, and encode writes members in that order. decode reads JSON text into a zero
 * record and reports errors that name the member path. The tests check that documents round-trip
 * byte for byte and that key matching ignores case but prefers exact matches. They also cover
 * omitted and quoted members and the placement of embedded records at the top level.
 */
#include "wire/codec.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qx::wire {
namespace {

// Records shaped like the services' own: every kind of field the rules cover.
struct TableOverride {
  bool Disabled = false;
  std::string Command;
  // Command is left out when empty, which is why t1 in the second document has no command key.
  static constexpr auto wireFields() {
    return std::make_tuple(field("disabled", &TableOverride::Disabled),
                           field("command", &TableOverride::Command, kOmitEmpty));
  }
};

struct VacuumRecord {
  bool Enabled = false;
  std::string Interval;
  int64_t IntervalCount = 0;
  std::optional<Time> LastRun;
  std::string Command;
  Map<TableOverride> TableOverrides;
  // Only command and tableOverrides can be omitted; enabled, interval, intervalCount and lastRun
  // are always written.
  static constexpr auto wireFields() {
    return std::make_tuple(field("enabled", &VacuumRecord::Enabled), field("interval", &VacuumRecord::Interval),
                           field("intervalCount", &VacuumRecord::IntervalCount),
                           field("lastRun", &VacuumRecord::LastRun),
                           field("command", &VacuumRecord::Command, kOmitEmpty),
                           field("tableOverrides", &VacuumRecord::TableOverrides, kOmitEmpty));
  }
};

struct OptionsRecord {
  bool NestedObjects = false;
  int64_t VarcharLimit = 0;
  List<std::string> DistKeys;
  // Every member can be omitted, so an options object shows only the keys that are set; the second
  // document's options has no varcharLimit, and it reads back the same way.
  static constexpr auto wireFields() {
    return std::make_tuple(field("nestedObjects", &OptionsRecord::NestedObjects, kOmitEmpty),
                           field("varcharLimit", &OptionsRecord::VarcharLimit, kOmitEmpty),
                           field("redshift_events_dist_keys", &OptionsRecord::DistKeys, kOmitEmpty));
  }
};

struct QaInfo {
  Time LastRunTime;
  // lastRunTime is always written, so the zero Time reads in and writes back as the zero timestamp
  // text.
  static constexpr auto wireFields() { return std::make_tuple(field("lastRunTime", &QaInfo::LastRunTime)); }
};

struct ProjectOverride {
  std::string SchemaName;
  bool Disabled = false;
  Map<std::string> Environment;
  Map<nlohmann::json> Experimental;
  // Environment and Experimental are Map members, so null and {} stay distinct; p2 has environment
  // null and experimental {}, and both come back unchanged.
  static constexpr auto wireFields() {
    return std::make_tuple(field("schemaName", &ProjectOverride::SchemaName),
                           field("disabled", &ProjectOverride::Disabled),
                           field("environment", &ProjectOverride::Environment),
                           field("experimental", &ProjectOverride::Experimental));
  }
};

// Mixes optionals, List and Map wrappers, pass-through JSON, Times and a quoted integer, so that
// one document exercises every null-versus-empty distinction the codec keeps.
struct Setting {
  std::string ID;
  std::optional<int64_t> Version;
  Map<ProjectOverride> ProjectOverrides;
  Time CreatedAt;
  Time UpdatedAt;
  uint64_t FailCount = 0;
  std::optional<int64_t> Frequency;
  std::optional<bool> Enabled;
  Map<nlohmann::json> Settings;
  std::optional<OptionsRecord> Options;
  std::optional<VacuumRecord> Vacuum;
  Map<std::string> Environment;
  // Absent, null and a map whose entries are null or records are all kept apart; the first
  // document's "a" entry is null and must be written as null.
  std::optional<std::map<std::string, std::optional<QaInfo>>> QaTasks;
  std::string VersionChannel;
  int64_t WarehouseVersion = 0;
  std::optional<std::string> StackName;
  List<std::string> AudienceApiKeys;
  List<std::string> Collaborators;
  List<std::string> ReadKeys;
  bool Audit = false;
  double Ratio = 0;
  int64_t RunID = 0;
  nlohmann::json Extra;
  Time IfUnmodifiedSince;
  // Keys come only from these entries, not from the member names: CreatedAt travels as "created"
  // and RunID as the quoted "run_id".
  static constexpr auto wireFields() {
    return std::make_tuple(
        field("id", &Setting::ID), field("version", &Setting::Version),
        field("projectOverrides", &Setting::ProjectOverrides), field("created", &Setting::CreatedAt),
        field("updatedAt", &Setting::UpdatedAt), field("failCount", &Setting::FailCount, kOmitEmpty),
        field("frequency", &Setting::Frequency), field("enabled", &Setting::Enabled),
        field("settings", &Setting::Settings), field("options", &Setting::Options, kOmitEmpty),
        field("vacuum", &Setting::Vacuum), field("environment", &Setting::Environment),
        field("qaTasks", &Setting::QaTasks, kOmitEmpty),
        field("versionChannel", &Setting::VersionChannel, kOmitEmpty),
        field("warehouseVersion", &Setting::WarehouseVersion), field("stackName", &Setting::StackName),
        field("audienceApiKeys", &Setting::AudienceApiKeys, kOmitEmpty),
        field("collaborators", &Setting::Collaborators), field("readKeys", &Setting::ReadKeys),
        field("audit", &Setting::Audit), field("ratio", &Setting::Ratio),
        field("run_id", &Setting::RunID, kQuoted), field("extra", &Setting::Extra),
        field("ifUnmodifiedSince", &Setting::IfUnmodifiedSince));
  }
};

TEST(CodecTest, RecordsReadAndWrittenBackAreByteIdentical) {
  const char* documents[] = {
      // Null optionals, absent omitted records, [] next to null, exact big
      // integers deep inside pass-through values, escapes, times with offsets.
      R"({"id":"w1","version":null,"projectOverrides":{"p1":{"schemaName":"s\u003c1\u003e","disabled":true,)"
      R"("environment":{"A":"1","B":"\u0026"},"experimental":{"big":9007199254740993,"max":18446744073709551615,)"
      R"("nested":{"list":[1,-2,3.5,"x",null,true,{}],"neg":-9223372036854775808}}},"p2":{"schemaName":"",)"
      R"("disabled":false,"environment":null,"experimental":{}}},"created":"2019-07-01T13:05:00.123456789Z",)"
      R"("updatedAt":"2019-07-01T15:05:00+02:00","failCount":3,"frequency":3600,"enabled":null,)"
      R"("settings":{"ciphertext":"AQ==","encrypted":true,"port":5439,"ratio":0.25,"tags":[]},"vacuum":null,)"
      R"("environment":{},"qaTasks":{"a":null,"b":{"lastRunTime":"0001-01-01T00:00:00Z"}},"warehouseVersion":2,)"
      R"("stackName":"stack","collaborators":[],"readKeys":null,"audit":false,"ratio":1e-7,"run_id":"1561986300",)"
      R"("extra":{"a":18446744073709551615,"z":[{"y":1}]},"ifUnmodifiedSince":"0001-01-01T00:00:00Z"})",
      // Present optional records and the omitted members filled in.
      R"({"id":"","version":7,"projectOverrides":null,"created":"0001-01-01T00:00:00Z",)"
      R"("updatedAt":"0001-01-01T00:00:00Z","frequency":null,"enabled":false,"settings":null,)"
      R"("options":{"nestedObjects":true,"redshift_events_dist_keys":["a","b"]},"vacuum":{"enabled":true,)"
      R"("interval":"weeks","intervalCount":2,"lastRun":"2019-07-01T13:05:00Z","command":"VACUUM",)"
      R"("tableOverrides":{"t1":{"disabled":true},"t2":{"disabled":false,"command":"VACUUM t2"}}},)"
      R"("environment":null,"versionChannel":"beta","warehouseVersion":-1,"stackName":null,"audienceApiKeys":["k"],)"
      R"("collaborators":null,"readKeys":["r1"],"audit":true,"ratio":0,"run_id":"0","extra":false,)"
      R"("ifUnmodifiedSince":"2019-07-01T13:05:00.5Z"})",
  };
  // The ASSERT stops at the first document that fails to decode, before *s is dereferenced.
  for (const char* doc : documents) {
    auto s = decode<Setting>(doc);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(encode(*s), doc);
  }

  // Spot checks on the first document. A null enabled leaves Enabled empty, a missing options key
  // leaves Options empty, the quoted run_id is read as a number, and +02:00 is kept as an offset
  // of 7200 seconds.
  auto s = decode<Setting>(documents[0]);
  EXPECT_FALSE(s->Enabled.has_value());
  EXPECT_FALSE(s->Options.has_value());
  EXPECT_EQ(s->RunID, 1561986300);
  EXPECT_EQ(s->UpdatedAt.offset, 7200);
  // This integer is above 2^53, where a double can no longer hold every integer, so reading it
  // back exactly as uint64 shows the pass-through value kept its digits.
  EXPECT_EQ((*s->ProjectOverrides)["p1"].Experimental->at("big").get<uint64_t>(), 9007199254740993ULL);
  // collaborators [] becomes a present but empty List, while readKeys null becomes an absent one.
  ASSERT_TRUE(s->Collaborators.has_value());
  EXPECT_TRUE(s->Collaborators->empty());
  EXPECT_FALSE(s->ReadKeys.has_value());
}

// Only the members not marked kOmitEmpty are written. Absent optionals, containers and JSON are
// written as null, zero Times as the zero timestamp, and the quoted RunID as "0".
TEST(CodecTest, FreshRecordWritesEveryZeroValue) {
  Setting lookup;
  lookup.ID = "w1";
  EXPECT_EQ(encode(lookup),
            R"({"id":"w1","version":null,"projectOverrides":null,"created":"0001-01-01T00:00:00Z",)"
            R"("updatedAt":"0001-01-01T00:00:00Z","frequency":null,"enabled":null,"settings":null,"vacuum":null,)"
            R"("environment":null,"warehouseVersion":0,"stackName":null,"collaborators":null,"readKeys":null,)"
            R"("audit":false,"ratio":0,"run_id":"0","extra":null,"ifUnmodifiedSince":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(encodeIndent(TableOverride{true, "x<y"}), "{\n  \"disabled\": true,\n  \"command\": \"x\\u003cy\"\n}");
  // disabled is written even though it is false, because only command is omitted when empty.
  EXPECT_EQ(encodeIndent(TableOverride{}, 4), "{\n    \"disabled\": false\n}");
}

struct Inner {
  Time When;
  int32_t Small = 0;
  static constexpr auto wireFields() {
    // Inner sits inside Probe so that case-insensitive keys, zero values and error paths are
    // checked one level down.
    return std::make_tuple(field("when", &Inner::When), field("small", &Inner::Small));
  }
};

struct Probe {
  std::string Name;
  int64_t Count = 0;
  bool On = false;
  std::optional<int64_t> Limit;
  List<std::string> Tags;
  std::string NotifyUpper;
  std::string NotifyLower;
  Inner In;
  // Notify and notify differ only in letter case, so decoding has to choose which member an input
  // key fills.
  static constexpr auto wireFields() {
    return std::make_tuple(field("name", &Probe::Name), field("count", &Probe::Count), field("on", &Probe::On),
                           field("limit", &Probe::Limit), field("tags", &Probe::Tags),
                           field("Notify", &Probe::NotifyUpper), field("notify", &Probe::NotifyLower),
                           field("inner", &Probe::In));
  }
};

// Decoding starts from a zero Probe, so members that are missing or null are written back as zero
// values. Unknown keys such as "unknown" and "Name2" are skipped without error, and NAME or Inner
// still match their members.
TEST(CodecTest, ReadingMatchesKeysWithoutCaseAndKeepsZeroValues) {
  const std::string zeroInner = R"("inner":{"when":"0001-01-01T00:00:00Z","small":0})";
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {R"({})", R"({"name":"","count":0,"on":false,"limit":null,"tags":null,"Notify":"","notify":"",)" + zeroInner + "}"},
      {R"({"NAME":"a","Count":2,"ON":true,"Inner":{"SMALL":-3}})",
       R"({"name":"a","count":2,"on":true,"limit":null,"tags":null,"Notify":"","notify":"",)"
       R"("inner":{"when":"0001-01-01T00:00:00Z","small":-3}})"},
      // An exact match wins; otherwise the first field in declared order.
      {R"({"notify":"low"})", R"({"name":"","count":0,"on":false,"limit":null,"tags":null,"Notify":"","notify":"low",)" +
                                  zeroInner + "}"},
      {R"({"Notify":"up","notify":"low"})",
       R"({"name":"","count":0,"on":false,"limit":null,"tags":null,"Notify":"up","notify":"low",)" + zeroInner + "}"},
      {R"({"NOTIFY":"x"})",
       R"({"name":"","count":0,"on":false,"limit":null,"tags":null,"Notify":"x","notify":"",)" + zeroInner + "}"},
      {R"({"unknown":{"deep":[1]},"name":"n","Name2":1})",
       R"({"name":"n","count":0,"on":false,"limit":null,"tags":null,"Notify":"","notify":"",)" + zeroInner + "}"},
      {R"({"name":null,"count":null,"on":null,"limit":null,"tags":null,"inner":null})",
       R"({"name":"","count":0,"on":false,"limit":null,"tags":null,"Notify":"","notify":"",)" + zeroInner + "}"},
      {R"({"limit":0,"tags":[],"inner":{"when":"2019-07-01T13:05:00.000000001-01:00"}})",
       R"({"name":"","count":0,"on":false,"limit":0,"tags":[],"Notify":"","notify":"",)"
       R"("inner":{"when":"2019-07-01T13:05:00.000000001-01:00","small":0}})"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the input text to every failure in this loop body.
    SCOPED_TRACE(c.in);
    auto p = decode<Probe>(c.in);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(encode(*p), c.out);
  }

  // Reading into a filled record leaves members the value does not carry.
  Probe p;
  p.Name = "kept";
  p.Limit = 5;
  // The null limit clears an optional that already held 5, while name, which the value does not
  // carry, keeps its earlier text.
  ASSERT_TRUE(fromValue(nlohmann::json::parse(R"({"count":1,"limit":null})"), p).has_value());
  EXPECT_EQ(p.Name, "kept");
  EXPECT_EQ(p.Count, 1);
  EXPECT_FALSE(p.Limit.has_value());
}

// Errors name the dotted member path in declared case, even when the input key was INNER, and give
// the member's wire type: int64, int32, bool, string, array, object or time. A number appears as
// written, so 1.5 and the out-of-range 18446744073709551615 show their own digits.
TEST(CodecTest, TypeMismatchNamesTheKey) {
  struct Case {
    const char* in;
    const char* error;
  };
  const Case cases[] = {
      {R"({"count":"1"})", "json: cannot unmarshal string into field count of type int64"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into field count of type int64"},
      {R"({"count":18446744073709551615})",
       "json: cannot unmarshal number 18446744073709551615 into field count of type int64"},
      {R"({"on":1})", "json: cannot unmarshal number 1 into field on of type bool"},
      {R"({"name":["a"]})", "json: cannot unmarshal array into field name of type string"},
      {R"({"tags":{}})", "json: cannot unmarshal object into field tags of type array"},
      {R"({"tags":["a",1]})", "json: cannot unmarshal number 1 into field tags of type string"},
      {R"({"inner":{"small":2147483648}})",
       "json: cannot unmarshal number 2147483648 into field inner.small of type int32"},
      {R"({"INNER":{"when":"yesterday"}})",
       R"(json: field inner.when: parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
      {R"({"inner":{"when":5}})", "json: cannot unmarshal number 5 into field inner.when of type time"},
      {R"({"inner":true})", "json: cannot unmarshal bool into field inner of type object"},
      {R"([1])", "json: cannot unmarshal array into value of type object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = decode<Probe>(c.in);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message, c.error);
  }
  // A cut-off document fails in the parser, so only the phrase "unexpected end of input" is
  // checked and not the whole message.
  auto truncated = decode<Probe>(R"({"name":)");
  ASSERT_FALSE(truncated.has_value());
  EXPECT_NE(truncated.error().message.find("unexpected end of input"), std::string::npos);
}

struct Omits {
  std::string S;
  bool B = false;
  int64_t I = 0;
  uint64_t U = 0;
  double D = 0;
  std::optional<bool> OB;
  List<std::string> L;
  Map<int64_t> M;
  std::vector<int> V;
  nlohmann::json J;
  std::optional<Inner> OR;
  Inner R;
  Time T;
  static constexpr auto wireFields() {
    // Every member is marked kOmitEmpty to show which kinds can be dropped; R, a record, and T, a
    // Time, are written even at zero, as fixed shows.
    return std::make_tuple(field("s", &Omits::S, kOmitEmpty), field("b", &Omits::B, kOmitEmpty),
                           field("i", &Omits::I, kOmitEmpty), field("u", &Omits::U, kOmitEmpty),
                           field("d", &Omits::D, kOmitEmpty), field("ob", &Omits::OB, kOmitEmpty),
                           field("l", &Omits::L, kOmitEmpty), field("m", &Omits::M, kOmitEmpty),
                           field("v", &Omits::V, kOmitEmpty), field("j", &Omits::J, kOmitEmpty),
                           field("or", &Omits::OR, kOmitEmpty), field("r", &Omits::R, kOmitEmpty),
                           field("t", &Omits::T, kOmitEmpty));
  }
};

TEST(CodecTest, OmitEmpty) {
  // fixed is the tail every case shares, because r and t are never omitted.
  const std::string fixed = R"("r":{"when":"0001-01-01T00:00:00Z","small":0},"t":"0001-01-01T00:00:00Z")";
  Omits empty;
  Omits presentButEmpty;
  presentButEmpty.OB = false;
  presentButEmpty.L.emplace();
  presentButEmpty.M.emplace();
  // J is dropped only in empty, where it is null; false here and {} in full are both written.
  presentButEmpty.J = false;
  presentButEmpty.OR.emplace();
  Omits full;
  full.S = "x";
  full.B = true;
  full.I = -1;
  full.U = 1;
  full.D = 0.5;
  full.L = std::vector<std::string>{"a"};
  full.M = std::map<std::string, int64_t>{{"k", 1}};
  full.V = {1};
  full.J = nlohmann::json::object();
  struct Case {
    const Omits& in;
    std::string out;
  };
  const Case cases[] = {
      {empty, "{" + fixed + "}"},
      // A present optional counts as empty only when it is an empty list or map.
      {presentButEmpty, R"({"ob":false,"j":false,"or":{"when":"0001-01-01T00:00:00Z","small":0},)" + fixed + "}"},
      {full, R"({"s":"x","b":true,"i":-1,"u":1,"d":0.5,"l":["a"],"m":{"k":1},"v":[1],"j":{},)" + fixed + "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.out);
}

struct Quoted {
  int64_t RunID = 0;
  uint64_t U = 0;
  bool B = false;
  std::optional<int64_t> O;
  static constexpr auto wireFields() {
    // kQuoted writes a number or bool as a JSON string. Combined with kOmitEmpty a zero RunID is
    // dropped, and an absent quoted optional is still written as a bare null.
    return std::make_tuple(field("run_id", &Quoted::RunID, kQuoted | kOmitEmpty), field("u", &Quoted::U, kQuoted),
                           field("b", &Quoted::B, kQuoted), field("o", &Quoted::O, kQuoted));
  }
};

TEST(CodecTest, QuotedIntegers) {
  EXPECT_EQ(encode(Quoted{42, 7, true, 5}), R"({"run_id":"42","u":"7","b":"true","o":"5"})");
  EXPECT_EQ(encode(Quoted{-9223372036854775807 - 1, 18446744073709551615ULL, false, std::nullopt}),
            R"({"run_id":"-9223372036854775808","u":"18446744073709551615","b":"false","o":null})");
  // Only run_id is omitted at zero; u and b are written as the quoted zeros "0" and "false".
  EXPECT_EQ(encode(Quoted{}), R"({"u":"0","b":"false","o":null})");

  struct Case {
    const char* in;
    int64_t runID;
  };
  // Reading is lenient: a quoted member also accepts a plain number, keys still match without
  // case, and null leaves the zero value.
  for (const Case& c : {Case{R"({"run_id":"42"})", 42}, Case{R"({"run_id":42})", 42},
                        Case{R"({"RUN_ID":"-42"})", -42}, Case{R"({"run_id":null})", 0}}) {
    SCOPED_TRACE(c.in);
    auto q = decode<Quoted>(c.in);
    ASSERT_TRUE(q.has_value()) << q.error().message;
    EXPECT_EQ(q->RunID, c.runID);
  }
  // A quoted optional parses its string into the contained type, so "12" becomes 12.
  EXPECT_EQ(decode<Quoted>(R"({"o":"12","b":"true"})")->O, 12);

  struct Bad {
    const char* in;
    const char* error;
  };
  // The quoted text must be exactly a value of the member's type: no trailing letters, no empty
  // string, no leading space, no minus sign on an unsigned member, and only true or false for a
  // bool. A bare bool is rejected with the unquoted form of the message.
  for (const Bad& b : {Bad{R"({"run_id":"4x"})", R"(json: cannot unmarshal quoted "4x" into field run_id of type int64)"},
                       Bad{R"({"run_id":""})", R"(json: cannot unmarshal quoted "" into field run_id of type int64)"},
                       Bad{R"({"run_id":" 4"})", R"(json: cannot unmarshal quoted " 4" into field run_id of type int64)"},
                       Bad{R"({"u":"-1"})", R"(json: cannot unmarshal quoted "-1" into field u of type uint64)"},
                       Bad{R"({"b":"yes"})", R"(json: cannot unmarshal quoted "yes" into field b of type bool)"},
                       Bad{R"({"run_id":true})", "json: cannot unmarshal bool into field run_id of type int64"}}) {
    SCOPED_TRACE(b.in);
    auto q = decode<Quoted>(b.in);
    ASSERT_FALSE(q.has_value());
    EXPECT_EQ(q.error().message, b.error);
  }
}

struct RunReq {
  std::string ProjectID;
  std::string Notify;
  static constexpr auto wireFields() {
    // The key "Notify" starts with a capital N, so it can sit next to ReplayReq's lower-case
    // "notify".
    return std::make_tuple(field("project_id", &RunReq::ProjectID), field("Notify", &RunReq::Notify));
  }
};

struct ReplayReq {
  RunReq Run;
  std::string From;
  std::string Notify;
  static constexpr auto wireFields() {
    return std::make_tuple(embed(&ReplayReq::Run), field("replay_from", &ReplayReq::From),
                           field("notify", &ReplayReq::Notify));
  }
};

struct Shadowing {
  RunReq Run;
  std::string ProjectID;
  static constexpr auto wireFields() {
    // project_id is declared both in the embedded RunReq and at the top level.
    return std::make_tuple(embed(&Shadowing::Run), field("project_id", &Shadowing::ProjectID));
  }
};

TEST(CodecTest, EmbeddedRecordsAreWrittenAtTheTopLevel) {
  ReplayReq r{{"p", ""}, "2019-07-01T13:05", "bob"};
  // The embedded members are written where embed stands, first, followed by the outer ones, so
  // Notify and notify appear side by side.
  EXPECT_EQ(encode(r), R"({"project_id":"p","Notify":"","replay_from":"2019-07-01T13:05","notify":"bob"})");

  // Exact-case keys go to their own members: Notify to Run.Notify and notify to the outer Notify.
  // PROJECT_ID matches project_id regardless of case.
  auto back = decode<ReplayReq>(R"({"notify":"bob","Notify":"x","PROJECT_ID":"p"})");
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->Run.ProjectID, "p");
  EXPECT_EQ(back->Run.Notify, "x");
  EXPECT_EQ(back->Notify, "bob");
  // With only NOTIFY neither key matches exactly, so the first one in declared order, the embedded
  // Notify, receives the value.
  EXPECT_EQ(decode<ReplayReq>(R"({"NOTIFY":"y"})")->Run.Notify, "y");

  // A member of the outer record hides the embedded one of the same key.
  Shadowing s{{"inner", "n"}, "outer"};
  // The embedded project_id is not written at all, and on reading only the outer member is filled,
  // leaving Run.ProjectID empty.
  EXPECT_EQ(encode(s), R"({"Notify":"n","project_id":"outer"})");
  auto sb = decode<Shadowing>(R"({"project_id":"v"})");
  EXPECT_EQ(sb->ProjectID, "v");
  EXPECT_EQ(sb->Run.ProjectID, "");
}

TEST(CodecTest, TopLevelValues) {
  // decode and encode also take values other than records: vectors of records, List, Map, raw
  // JSON, strings and integers, with the same key matching inside each element.
  auto list = decode<std::vector<Inner>>(R"([{"small":1},{"SMALL":2}])");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].Small, 2);

  EXPECT_EQ(encode(decode<List<int64_t>>("null").value()), "null");
  EXPECT_EQ(encode(decode<List<int64_t>>("[]").value()), "[]");
  // Map output is sorted by key whatever the input order, and raw JSON objects are written with
  // sorted keys as well.
  EXPECT_EQ(encode(decode<Map<int64_t>>(R"({"b":1,"a":2})").value()), R"({"a":2,"b":1})");
  EXPECT_EQ(encode(decode<nlohmann::json>(R"({"z":18446744073709551615,"a":[-1,0.5]})").value()),
            R"({"a":[-1,0.5],"z":18446744073709551615})");
  EXPECT_EQ(decode<std::string>(R"("a\u0026b")").value(), "a&b");
  EXPECT_EQ(encode(std::string("a&b")), R"("a\u0026b")");
  EXPECT_EQ(encode("a<b"), R"("a\u003cb")");
  EXPECT_EQ(encode(std::string_view("x")), R"("x")");
  // A top-level mismatch says "value" where a record error names the member path.
  EXPECT_EQ(decode<int64_t>(R"("x")").error().message, "json: cannot unmarshal string into value of type int64");
  // Fractional seconds are written without trailing zeros, so 500 ns prints as .0000005.
  EXPECT_EQ(encode(Time::fromUnix(1561986300, 500)), R"("2019-07-01T13:05:00.0000005Z")");
}

}  // namespace
}  // namespace qx::wire
