/*
 * Checks the warehouse-database, secrets and ping records against the wire codec. Full JSON
 * records are decoded into their types and encoded back, and each member's written text must
 * match, so types, nulls and large numbers survive the trip. Default-constructed records show what
 * a lookup sends: unset members are written as null, an empty string, zero or the zero time
 * 0001-01-01T00:00:00Z, and some are left out entirely. The last tests cover a vacuum's next run
 * date and how a warehouse's name is printed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "clients/database/fields.h"
#include "clients/database/records.h"
#include "cmd/shared/warehouse_name.h"
#include "clients/ping/fields.h"
#include "clients/ping/records.h"
#include "clients/secrets/fields.h"
#include "clients/secrets/records.h"
#include "fakes/records_fixtures.h"
#include "wire/codec.h"

namespace qx {
namespace {

using nlohmann::json;

// Reads text into T and writes it back.
template <class T>
json roundTrip(const json& in) {
  auto rec = wire::decode<T>(in.dump());
  // The ternary reads error() only when decoding failed; on failure the helper returns JSON null,
  // which expectSameMembers then rejects as not an object.
  EXPECT_TRUE(rec.has_value()) << (rec ? "" : rec.error().message);
  if (!rec) return nullptr;
  return json::parse(wire::encode(*rec));
}

// Compares member by member on the written text, so an integer turned into
// a float, or a null turned into a zero value, shows up even where JSON
// equality would call the numbers equal.
void expectSameMembers(const json& want, const json& got, const std::string& where) {
  ASSERT_TRUE(got.is_object()) << where;
  for (const auto& [key, value] : want.items()) {
    ASSERT_TRUE(got.contains(key)) << where << ": missing " << key;
    EXPECT_EQ(got[key].dump(), value.dump()) << where << ": member " << key;
  }
  // The reverse pass catches members the encoder adds, so each record below must spell out every
  // member its type writes, nulls included.
  for (const auto& [key, value] : got.items()) EXPECT_TRUE(want.contains(key)) << where << ": extra " << key;
}

TEST(DatabaseRecords, ReadAndWrittenBackUnchanged) {
  // settings.k is 12,345,678,901,234,567,890, above the signed 64-bit maximum of
  // 9,223,372,036,854,775,807, so it only matches if kept as the same unsigned integer; created
  // has half a second that must come back as .5Z.
  json project = json::parse(R"({
    "id": "p1", "version": 3, "created": "2022-02-02T02:02:02.5Z", "createdBy": "me", "url": null,
    "slug": "web", "workspaceId": "ws-1", "lastSeen": "2024-01-01T00:00:00Z",
    "collaborators": null, "readKeys": [], "writeKeys": ["wk"], "plan": null, "timezone": "UTC",
    "failCount": 2,
    "flags": {"nestedObjects": true, "javascript": {"a": {"b": [1, "2"]}}, "sourceContextReset": "2023-03-03T03:03:03Z",
              "debug": true, "schemaV2TrackingPlan": false, "schemaV2Enabled": true, "schemaRerender": "2023-04-04T00:00:00Z"},
    "name": "Web", "sourceId": "src-1", "enabled": false, "batchFrequency": 900,
    "settings": {"k": 12345678901234567890, "f": 1.5},
    "advancedSync": null,
    "encryptedSettings": {"token": {"ciphertext": "c", "context": null}},
    "versionChannel": "beta", "versionTag": "t",
    "schemaSettings": {"locks": {"a": true}, "disableRegex": ["^x$"]},
    "action_query": {"id": "aq", "title": "T", "requires_source": true, "source_id": "s", "source_type": "st"},
    "forwardingBlockedEventsTo": "fb", "forwardingViolationsTo": "fv",
    "labels": {"team": "data"}
  })");
  // version is null here and must stay null rather than become 0.
  json workspace = json::parse(R"({
    "id": "ws-1", "version": null, "created": "2020-01-01T00:00:00Z", "slug": "acme", "name": "Acme",
    "salesforce": {"id": 1}, "owners": ["o"], "readOnlyMembers": null, "features": null, "readKeys": [],
    "environment": {"X": "y"},
    "sso": {"domains": [{"isVerified": true, "name": "acme.com"}], "defaultAuth0ConnectionId": "c",
            "auth0ConnectionIds": null, "isForced": true, "disableAutoProvisioning": false},
    "ids": null,
    "flags": {"schemaV2NewSources": true, "schemaV2EventRequirements": false},
    "metaProjectId": "mp"
  })");
  json source = json::parse(R"({
    "id": "src-1", "name": "Web", "slug": "web", "createdAt": "2019-01-01T00:00:00Z", "type": "event",
    "website": null, "frequency": 60, "description": "d", "categories": ["a"], "subtitle": "s",
    "auth": null, "schema": [{"type": "t", "collections": [{"name": "c", "n": 1}]}], "options": {"o": [1]},
    "logos": {"sm": "u"}, "webhook": null, "visibility": "public",
    "tags": [{"type": "t", "text": "x", "description": "y"}], "environment": null, "docs": "", "github": "g",
    "publicInfo": {"featuredData": null, "requiredInfo": ["r"], "destinations": {"d": 1}, "code": "c",
                   "useCases": null, "tagline": "t", "links": null, "installation": "i", "auth": true},
    "category": "c", "owners": null, "features": {"f": true}, "allowed_workspace_ids": [],
    "isCloudEventSource": true,
    "connections": [{"srcAlias": "a", "srcCollection": "b", "srcProperty": "c", "dstCollection": "d", "dstProperty": "e"}],
    "action_query_choices": [{"id": "q", "title": "Q"}]
  })");
  // A null frequency and an empty description check that these two kinds of emptiness stay apart.
  json database = json::parse(R"({
    "id": "db-redshift", "name": "Redshift", "slug": "redshift", "createdAt": "2018-01-01T00:00:00Z",
    "description": "", "frequency": null, "public": true, "options": {"a": null}, "logos": null,
    "warehouseVersion": 2
  })");

  struct Case {
    std::string name;
    json record;
    // One roundTrip instance per record type lets different types share the loop below.
    std::function<json(const json&)> cycle;
  };
  const Case cases[] = {
      {"setting", fakes::richWarehouse(), roundTrip<db::Setting>},
      {"plain setting", fakes::plainWarehouse("w1", "db-postgres", "", nullptr), roundTrip<db::Setting>},
      {"project", project, roundTrip<db::Project>},
      {"workspace", workspace, roundTrip<db::Workspace>},
      {"source", source, roundTrip<db::Source>},
      {"database", database, roundTrip<db::Database>},
  };
  for (const auto& c : cases) expectSameMembers(c.record, c.cycle(c.record), c.name);
}

// What a lookup sends: a fresh record with only the lookup field set, all
// others at their zero values as the wire rules write them.
TEST(DatabaseRecords, LookupParamsCarryZeroValues) {
  // The zero time is written as 0001-01-01T00:00:00Z, unset pointers as null, and plain numbers
  // and booleans as 0 and false.
  db::Setting s;
  s.ID = "w1";
  EXPECT_EQ(wire::encode(s), R"({"id":"w1","version":null,"databaseId":"","workspaceId":"","projectOverrides":null,)"
                             R"("created":"0001-01-01T00:00:00Z","createdBy":"","updatedAt":"0001-01-01T00:00:00Z",)"
                             R"("frequency":null,"customFrequency":null,"enabled":null,"settings":null,"vacuum":null,)"
                             R"("environment":null,"warehouseVersion":0,"stackName":null,"audit":false,)"
                             R"("ifUnmodifiedSince":"0001-01-01T00:00:00Z"})");

  db::Project p;
  p.WorkspaceID = "ws-1";
  // Members the full project record carries, such as failCount, flags, name, sourceId and enabled,
  // are missing from this text, so they are left out when unset while the others are written as
  // null or zero.
  EXPECT_EQ(wire::encode(p),
            R"({"id":"","version":null,"created":"0001-01-01T00:00:00Z","createdBy":"","url":null,"slug":"",)"
            R"("workspaceId":"ws-1","lastSeen":"0001-01-01T00:00:00Z","collaborators":null,"readKeys":null,)"
            R"("writeKeys":null,"plan":null,"timezone":"","settings":null,"advancedSync":null,"labels":null})");

  db::Database d;
  d.Slug = "redshift";
  EXPECT_EQ(wire::encode(d),
            R"({"id":"","name":"","slug":"redshift","createdAt":"0001-01-01T00:00:00Z","description":"",)"
            R"("frequency":null,"public":null,"options":null,"logos":null,"warehouseVersion":0})");

  db::Workspace w;
  w.Slug = "acme";
  // Likewise flags and metaProjectId from the full workspace record do not appear when unset.
  EXPECT_EQ(wire::encode(w),
            R"({"id":"","version":null,"created":"0001-01-01T00:00:00Z","slug":"acme","name":"",)"
            R"("salesforce":null,"owners":null,"readOnlyMembers":null,"features":null,"readKeys":null,)"
            R"("environment":null,"sso":null,"ids":null})");
}

TEST(ServiceRequests, SecretsAndPingShapes) {
  secrets::Encrypt e;
  e.Plaintext = "p";
  e.MasterKey = "k";
  // Every member is written even when empty; only context is null.
  EXPECT_EQ(wire::encode(e),
            R"({"accessKey":"","secretKey":"","sessionToken":"","context":null,"plaintext":"p","ciphertext":"",)"
            R"("masterKey":"k"})");
  secrets::Decrypt d;
  d.Ciphertext = "c";
  EXPECT_EQ(wire::encode(d),
            R"({"accessKey":"","secretKey":"","sessionToken":"","context":null,"ciphertext":"c","plaintext":""})");
  ping::PingInput in;
  in.WarehouseID = "w1";
  // The ping input writes a single member, spelled warehouseID rather than the warehouseId of the
  // warehouse settings.
  EXPECT_EQ(wire::encode(in), R"({"warehouseID":"w1"})");
}

// Worked cases: weeks with count 2 adds 14 days, April 20 to May 4; week with count 2 adds only 2
// days; 10 days from February 25 lands on March 6 because 2024 has February 29, and the +01:00
// offset is kept; an empty interval with count 1 adds one day.
TEST(DatabaseRecords, VacuumNextRun) {
  struct Case {
    std::string interval;
    int64_t count;
    std::string lastRun;
    std::string want;
  };
  const Case cases[] = {
      {"weeks", 2, "2024-04-20T04:00:00Z", "2024-05-04T04:00:00Z"},
      {"week", 2, "2024-04-20T04:00:00Z", "2024-04-22T04:00:00Z"},
      {"days", 10, "2024-02-25T23:30:00+01:00", "2024-03-06T23:30:00+01:00"},
      {"", 1, "2023-12-31T12:00:00Z", "2024-01-01T12:00:00Z"},
  };
  for (const auto& c : cases) {
    db::Vacuum v;
    v.Interval = c.interval;
    v.IntervalCount = c.count;
    // parseRFC3339 is dereferenced directly, so each lastRun text must parse.
    v.LastRun = *parseRFC3339(c.lastRun);
    EXPECT_EQ(v.NextRun().rfc3339(), c.want) << c.interval << " " << c.count;
  }
  // A default-constructed vacuum yields the zero time.
  EXPECT_TRUE(db::Vacuum{}.NextRun().isZero());
}

TEST(DatabaseRecords, WarehouseNameOfRecord) {
  const Palette pal{true};
  struct Case {
    json settings;
    std::string want;
  };
  // Only a string name is shown, in cyan; a number, a missing name and null settings all print
  // unnamed in yellow.
  const Case cases[] = {
      {{{"name", "Main"}}, pal.cyan("Main")},
      {{{"name", 12}}, pal.yellow("unnamed")},
      {json::object(), pal.yellow("unnamed")},
      {nullptr, pal.yellow("unnamed")},
  };
  for (const auto& c : cases) {
    db::Setting s;
    s.Settings = c.settings;
    EXPECT_EQ(print::WarehouseName(pal, s), c.want) << c.settings.dump();
  }
}

}  // namespace
}  // namespace qx
