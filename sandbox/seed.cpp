// Fills a World from the sandbox's data file. Records are read through the
// tool's own record types, so a field the data file misspells or gives the
// wrong type is refused at start-up instead of surprising the tool later.
// The sync history is described per warehouse and project (how many runs,
// how often, how long each phase takes) and generated against the clock, so
// that the demo always shows recent runs.
#include <fmt/format.h>

#include <functional>

#include "aws/crypto.h"
#include "clients/database/fields.h"
#include "clients/taskrunner/fields.h"
#include "core/base64.h"
#include "sandbox/world.h"
#include "wire/codec.h"

namespace qx::sandbox {
namespace {

// Decodes each element of the list under key into a T through wire::fromValue. A missing key gives
// an empty list, and a value that is not a list fails. The first element that fails to decode
// fails the whole read, named by its index: out.size() counts the elements already decoded, so the
// third element is reported as "databases[2]".
template <class T>
Result<std::vector<T>> records(const Json& data, const char* key) {
  std::vector<T> out;
  auto it = data.find(key);
  if (it == data.end()) return out;
  if (!it->is_array()) return fail(fmt::format("{}: expected a list", key));
  for (const auto& v : *it) {
    T rec{};
    if (auto ok = wire::fromValue(v, rec); !ok) return failWrap(fmt::format("{}[{}]", key, out.size()), ok.error());
    out.push_back(std::move(rec));
  }
  return out;
}

// Gives def both when the key is absent and when it holds something other than a string, so a
// number under a text key falls back quietly instead of failing.
std::string textOr(const Json& j, const char* key, std::string def = "") {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}

// Only JSON integers count: a value such as 1.5 or "60" gives def.
int64_t number(const Json& j, const char* key, int64_t def) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : def;
}

// The "phases" list is required. It must be non-empty, and each entry must be a [name, integer
// seconds] pair; any other shape fails with the same message. Order is kept, since it is the order
// of the run's phases.
Result<std::vector<std::pair<std::string, int64_t>>> phases(const Json& j) {
  std::vector<std::pair<std::string, int64_t>> out;
  auto it = j.find("phases");
  if (it == j.end() || !it->is_array() || it->empty()) return fail("phases: expected a list of [phase, seconds]");
  for (const auto& p : *it) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_number_integer())
      return fail("phases: expected a list of [phase, seconds]");
    out.emplace_back(p[0].get<std::string>(), p[1].get<int64_t>());
  }
  return out;
}

// A small deterministic generator, so that a data file always gives the
// same history shape.
struct Jitter {
  // The generator's whole state. Seeding it from a hash of a history series gives each series its
  // own sequence.
  uint64_t state;
  // A factor between 1 - spread and 1 + spread.
  double next(double spread) {
    // One 64-bit linear congruential step. Unsigned overflow wraps modulo 2^64, as the language
    // defines.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 give a unit in [0, 1), which a double holds exactly. The
    // result therefore lies in [1 - spread, 1 + spread); for example, unit 0.75 with spread 0.5
    // gives 1.25.
    double unit = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
    return 1.0 + spread * (2.0 * unit - 1.0);
  }
};

}  // namespace

// A document that is not an object is refused before seeding. Any seed error comes back wrapped
// with the "sandbox data" context, and the partly seeded World is dropped with it.
Result<std::unique_ptr<World>> World::load(const Json& data, Time now) {
  std::unique_ptr<World> w(new World());
  if (!data.is_object()) return fail("sandbox data: expected a JSON object");
  if (auto ok = w->seed(data, now); !ok) return failWrap("sandbox data", ok.error());
  return Result<std::unique_ptr<World>>(std::move(w));
}

// Seeding runs in a set order: the AWS identity and ECS settings first, then the record lists,
// then the check that every warehouse has a known database, and only then the generated history
// and running syncs, which look up warehouses and projects. Schemas, objects, S3 contents and
// feature flags follow. The first error returns at once and leaves the World partly filled.
Result<void> World::seed(const Json& data, Time now) {
  now_ = now;
  const Json aws = data.value("aws", Json::object());
  // Account and region have defaults, but the key pair does not, so both keys must be given.
  identity_ = AwsIdentity{textOr(aws, "accessKeyId"), textOr(aws, "secretAccessKey"), textOr(aws, "account", "000000000000"),
                          textOr(aws, "region", "us-east-1")};
  if (identity_.accessKeyId.empty() || identity_.secretAccessKey.empty())
    return fail("aws: accessKeyId and secretAccessKey are required");
  const Json ecs = data.value("ecs", Json::object());
  cluster_ = textOr(ecs, "cluster", "warehouses");
  const Json defs = ecs.value("taskDefinitions", Json::object());
  // Only string values become task definitions; other values are skipped without error.
  for (const auto& [role, def] : defs.items())
    if (def.is_string()) taskDefinitions_[role] = def.get<std::string>();
  syncSecondsBase_ = number(data, "syncSeconds", 40);

  auto dbs = records<db::Database>(data, "databases");
  if (!dbs) return std::unexpected(dbs.error());
  databases_ = std::move(*dbs);
  auto workspaces = records<db::Workspace>(data, "workspaces");
  if (!workspaces) return std::unexpected(workspaces.error());
  workspaces_ = std::move(*workspaces);
  auto warehouses = records<db::Setting>(data, "warehouses");
  if (!warehouses) return std::unexpected(warehouses.error());
  warehouses_ = std::move(*warehouses);
  auto projects = records<db::Project>(data, "projects");
  if (!projects) return std::unexpected(projects.error());
  projects_ = std::move(*projects);
  auto sources = records<db::Source>(data, "sources");
  if (!sources) return std::unexpected(sources.error());
  sources_ = std::move(*sources);
  // Maps a warehouse ID to the customer-facing message that pingService reports for that
  // warehouse.
  const Json pingErrors = data.value("pingErrors", Json::object());
  for (const auto& [id, message] : pingErrors.items())
    pingErrors_[id] = message.get<std::string>();

  // kindOf yields the slug of the warehouse's database and is empty when no database has that ID.
  // Each warehouse must therefore point at a listed database, or later kind lookups would come
  // back empty.
  for (const auto& w : warehouses_)
    if (kindOf(w).empty()) return fail(fmt::format("warehouse {}: unknown databaseId {}", w.ID, w.DatabaseID));

  // A linear lookup by project ID. The pointer stays valid while projects_ keeps its size, which
  // holds throughout seeding.
  auto projectOf = [&](const std::string& id) -> const db::Project* {
    for (const auto& p : projects_)
      if (p.ID == id) return &p;
    return nullptr;
  };
  // Builds request metadata for a history series or a running entry, refusing an unknown warehouse
  // or project. The kind comes from the warehouse's database, the type defaults to "run", and
  // RunID is the start time in Unix seconds.
  auto metaFor = [&](const Json& j, Time start) -> Result<taskrunner::RequestMetadata> {
    taskrunner::RequestMetadata m;
    m.WarehouseID = textOr(j, "warehouse");
    m.ProjectID = textOr(j, "project");
    const db::Setting* w = warehouse(m.WarehouseID);
    if (!w) return fail("unknown warehouse " + m.WarehouseID);
    if (!projectOf(m.ProjectID)) return fail("unknown project " + m.ProjectID);
    m.DatabaseKind = kindOf(*w);
    m.Type = textOr(j, "type", "run");
    m.RunGroup = textOr(j, "runGroup");
    m.RunID = start.unix;
    m.StartedAt = start;
    return m;
  };

  // Finished runs, oldest first, each series ending endMinutesAgo before now.
  for (const auto& series : data.value("history", Json::array())) {
    auto plan = phases(series);
    if (!plan) return failWrap("history", plan.error());
    // With runs absent (0), no runs are generated. everyMinutes is converted to seconds, with a
    // default of 60 minutes.
    const int64_t count = number(series, "runs", 0), every = number(series, "everyMinutes", 60) * 60;
    const int64_t failEvery = number(series, "failEvery", 0), failCode = number(series, "failExitCode", 1);
    // The end time of the series' newest run, endMinutesAgo (default 5) before now.
    const int64_t lastEnd = now.unix - number(series, "endMinutesAgo", 5) * 60;
    int64_t total = 0;
    // total is the run's nominal length, the sum of its phase seconds; starts are placed so that
    // the newest run ends near lastEnd.
    for (const auto& [phase, s] : *plan) total += s;
    // Seeding from the series' JSON text makes the same series give the same jitter on every
    // start, while different series get different jitter.
    Jitter jitter{static_cast<uint64_t>(std::hash<std::string>{}(series.dump()))};
    // i counts down, so runs are started oldest first; i = 0 is the newest run.
    for (int64_t i = count - 1; i >= 0; --i) {
      // Runs start on the minute plus a few seconds, as the scheduler starts them.
      int64_t start = (lastEnd - total - i * every) / 60 * 60 + static_cast<int64_t>(jitter.next(0.5) * 7);
      std::vector<std::pair<std::string, int64_t>> durations;
      for (const auto& [phase, s] : *plan)
        durations.emplace_back(phase, std::max<int64_t>(1, static_cast<int64_t>(s * jitter.next(0.25))));
      // count - i numbers the runs 1..count from the oldest. With failEvery 3, the 3rd, 6th and
      // later runs fail; with failEvery 0, none fail.
      const bool failing = failEvery > 0 && (count - i) % failEvery == 0;
      auto m = metaFor(series, Time::fromUnix(start));
      if (!m) return failWrap("history", m.error());
      // A replay run covers the window from replayDays (default 7) before its start up to an hour
      // before its start.
      if (m->Type == "replay") {
        const int64_t days = number(series, "replayDays", 7);
        m->ReplayFrom = Time::fromUnix(start - days * 86400);
        m->ReplayTo = Time::fromUnix(start - 3600);
      }
      // A failing run's plan ends with failExitCode (default 1); every other run ends with 0.
      Run& run = startRun(*m, planFrom(m->StartedAt, durations, failing ? failCode : 0), now);
      // Only replay runs get a replay range, copied from the window set in the metadata.
      if (run.meta.Type == "replay") run.replayRange = taskrunner::ReplayRange{run.meta.ReplayFrom, run.meta.ReplayTo};
    }
  }
  // Syncs running when the sandbox starts.
  for (const auto& r : data.value("running", Json::array())) {
    auto plan = phases(r);
    if (!plan) return failWrap("running", plan.error());
    // A running sync starts startedMinutesAgo before now (default 10). It uses the phase seconds
    // as given, with no jitter, and exit code 0.
    auto m = metaFor(r, Time::fromUnix(now.unix - number(r, "startedMinutesAgo", 10) * 60));
    if (!m) return failWrap("running", m.error());
    // An optional collection filter; a value that is not a list is ignored.
    if (auto c = r.find("collections"); c != r.end() && c->is_array())
      m->CollectionFilter = c->get<std::vector<std::string>>();
    startRun(*m, planFrom(m->StartedAt, *plan, 0), now);
  }

  // Schemas: the service's records, with the times filled in from now.
  const std::string created = Time::fromUnix(now.unix - 86400 * 120).rfc3339Nano();
  for (const auto& s : data.value("schemas", Json::array())) {
    // The record is assembled from the entry's text fields, with updated_at set 3 days before now.
    // Properties start empty and are filled below.
    Json rec = {{"project_id", textOr(s, "project_id")},
                {"source", textOr(s, "source")},
                {"collection", textOr(s, "collection")},
                {"warehouse_id", textOr(s, "warehouse_id")},
                {"properties", Json::object()},
                {"enabled", s.value("enabled", true)},
                {"updated_at", Time::fromUnix(now.unix - 86400 * 3).rfc3339Nano()},
                {"created_at", created}};
    // The schema's project must be one of the seeded projects.
    if (!projectOf(textOr(s, "project_id"))) return fail("schemas: unknown project " + textOr(s, "project_id"));
    // Each property's last_seen_at is 7 minutes older than the one before it, in iteration order:
    // 10, 17, 24 minutes ago, and so on.
    int64_t minutes = 3;
    const Json props = s.value("properties", Json::object());
    for (const auto& [name, p] : props.items()) {
      rec["properties"][name] = {{"enabled", p.value("enabled", true)},
                                 {"type", p.value("type", "string")},
                                 {"value_received", p.value("value", "")},
                                 {"last_seen_at", Time::fromUnix(now.unix - 60 * (minutes += 7)).rfc3339Nano()},
                                 {"created_at", created}};
    }
    schemas_.push_back(std::move(rec));
  }

  // Objects, keyed by the objects table's internal ID of project, source,
  // collection and object ID.
  for (const auto& o : data.value("objects", Json::array())) {
    const db::Project* p = projectOf(textOr(o, "project"));
    if (!p) return fail("objects: unknown project " + textOr(o, "project"));
    std::string source = textOr(o, "source");
    // Without an explicit source, the source comes from the project's source record. An "app"
    // source gives "project"; any other gives slug::projectID, so slug "shop" and project "p1"
    // give "shop::p1".
    if (source.empty()) {
      const db::Source* src = nullptr;
      for (const auto& s : sources_)
        if (p->SourceID && s.ID == *p->SourceID) src = &s;
      if (!src) return fail("objects: project " + p->ID + " has no known source");
      source = src->Type == "app" ? "project" : src->Slug + "::" + p->ID;
    }
    // The object ID is base64-encoded and then hex-encoded inside the key; for example, "a"
    // becomes "YQ==" before hex. The key is project::source::collection::that hex.
    const std::string id = fmt::format("{}::{}::{}::{}", p->ID, source, textOr(o, "collection"),
                                       aws::hex(base64Encode(textOr(o, "id"))));
    Json item = o.value("item", Json::object());
    // The key is also stored in the item as its key attribute. A later object with the same key
    // replaces the earlier one.
    item["__telvane_internal_id"] = id;
    objects_[id] = std::move(item);
  }
  const Json s3 = data.value("s3", Json::object());
  for (const auto& [key, content] : s3.items())
    s3_[key] = content.is_string() ? content.get<std::string>() : content.dump(2);
  const Json s3Regions = data.value("s3Regions", Json::object());
  for (const auto& [bucket, region] : s3Regions.items())
    if (region.is_string()) s3Regions_[bucket] = region.get<std::string>();

  // Flag rulesets and tiers are stored as given; checkRuleset applies only to rulesets defined
  // later through the service.
  rulesets_ = data.value("featureFlags", Json::object()).value("rulesets", Json::object());
  tiers_ = data.value("featureFlags", Json::object()).value("workspaceTiers", Json::object());
  return {};
}

}  // namespace qx::sandbox
