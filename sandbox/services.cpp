// The record services of the sandbox: the database service (warehouses,
// kinds, workspaces, projects, sources), secrets, ping, QA, the feature-flag
// service and the objects table, plus the dispatch of every JSON-RPC call.
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "aws/crypto.h"
#include "clients/database/fields.h"
#include "clients/ping/fields.h"
#include "clients/secrets/fields.h"
#include "core/base64.h"
#include "clients/ping/records.h"
#include "clients/secrets/records.h"
#include "sandbox/world.h"
#include "wire/codec.h"

namespace qx::sandbox {
namespace {

// Marks ciphertext produced here. Decrypt refuses any text that lacks it.
constexpr std::string_view kCipherPrefix = "sbx1:";

// The sandbox's stand-in for the key service: the text mixed with a key
// stream drawn from the master key. It only has to round-trip and look
// opaque; the demo data holds no real secret.
std::string mix(std::string_view text, std::string_view masterKey) {
  std::string out(text);
  std::string stream;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % 32 == 0) stream = aws::sha256(std::string(masterKey) + "#" + std::to_string(i / 32));
    out[i] = static_cast<char>(out[i] ^ stream[i % 32]);
  }
  return out;
}

// The only key name that Encrypt accepts.
constexpr std::string_view kMasterKey = "rttoc/ndujdqzkv-ygw";

std::string hexOf(std::string_view bytes) { return aws::hex(bytes); }

// Any JSON number passes; no range is checked.
bool validFraction(const Json& v) { return v.is_number(); }

// Whether a member of an incoming record is empty: what a record built with
// only a few fields set carries in all the others. An object or list that is
// present counts as set, even when empty (options with everything off).
bool emptyMember(const Json& v) {
  // Example: from {"Name": "", "On": false, "Opts": {}}, only Opts counts as set. The zero time
  // "0001-01-01T00:00:00Z" counts as empty.
  if (v.is_null()) return true;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return s.empty() || s == "0001-01-01T00:00:00Z";
  }
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v == 0;
  return false;
}

// A sparse record (one that was not read first, as nested-objects sends)
// changes only the members it sets; the stored record keeps the rest.
template <class R>
Result<R> mergedInto(const R& stored, const Json& sparse) {
  // The stored record is turned into JSON through its own wire encoding, the non-empty members of
  // the sparse record are laid over it, and the result is decoded back. A sparse record therefore
  // cannot set a member to empty, false or 0. A decode failure of the overlaid record is returned
  // as the error.
  Json out = Json::parse(wire::encode(stored));
  if (sparse.is_object())
    for (const auto& [key, value] : sparse.items())
      if (!emptyMember(value)) out[key] = value;
  R merged;
  if (auto ok = wire::fromValue(out, merged); !ok) return std::unexpected(ok.error());
  return merged;
}


// A ruleset in the feature-flag service's JSON form, checked the way the
// flag client reads it.
Result<void> checkRuleset(const std::string& feature, const Json& r) {
  // Example: {"Type": "Percent", "Rules": 0.3} passes, while "Rules": "30" fails, as does any type
  // other than Percent or GroupPercent.
  if (!r.is_object() || !r.contains("Type") || !r["Type"].is_string())
    return fail(fmt::format("ruleset {} has no type", feature));
  const std::string type = r["Type"];
  // Missing Rules count as null, which fails both known types.
  const Json& rules = r.contains("Rules") ? r["Rules"] : Json();
  if (type == "Percent") {
    if (!validFraction(rules)) return fail(fmt::format("ruleset {}: Percent rules must be a number", feature));
    return {};
  }
  if (type == "GroupPercent") {
    if (!rules.is_object() || !validFraction(rules.value("DefaultPercent", Json())))
      return fail(fmt::format("ruleset {}: GroupPercent needs a DefaultPercent", feature));
    // Percents is optional and may be null; when present, it must map each group to a number.
    if (rules.contains("Percents") && !rules["Percents"].is_null()) {
      if (!rules["Percents"].is_object()) return fail(fmt::format("ruleset {}: Percents must be an object", feature));
      for (const auto& [group, v] : rules["Percents"].items())
        if (!validFraction(v)) return fail(fmt::format("ruleset {}: percent of {} must be a number", feature, group));
    }
    return {};
  }
  return fail(fmt::format("unknown ruleset type \"{}\"", type));
}

}  // namespace

// A linear search by ID. The pointer stays valid while warehouses_ keeps its size.
const db::Setting* World::warehouse(const std::string& id) const {
  for (const auto& w : warehouses_)
    if (w.ID == id) return &w;
  return nullptr;
}

std::string World::kindOf(const db::Setting& w) const {
  for (const auto& d : databases_)
    if (d.ID == w.DatabaseID) return d.Slug;
  return "";
}

// The whole call holds mu_ and first runs advance with the current UTC time. A method is split at
// its first dot, so "Connector.List" gives group Connector and name List, and a method without a
// dot gives an empty name. The database and feature-flag services get the full method; the others
// get only the name.
Result<OJson> World::call(const std::string& service, const std::string& method, const Json& params) {
  std::lock_guard lock(mu_);
  advance(Time::nowUTC());
  const auto dot = method.find('.');
  const std::string group = method.substr(0, dot);
  const std::string name = dot == std::string::npos ? "" : method.substr(dot + 1);
  auto notServed = [&]() -> Result<OJson> { return fail("rpc: can't find service " + method); };
  if (service == "database") {
    if (group != "DatabaseSetting" && group != "Database" && group != "Workspace" && group != "Project" &&
        group != "Source")
      return notServed();
    return databaseService(method, params);
  }
  if (service == "sync-report") return group == "Connector" ? syncReport(name, params) : notServed();
  if (service == "task-runner") return group == "TaskRunner" ? taskRunner(name, params) : notServed();
  if (service == "ecs-state") return group == "Tasks" ? ecsState(name, params) : notServed();
  if (service == "schema") return group == "Schema" ? schemasService(name, params) : notServed();
  if (service == "secrets") return group == "Secret" ? secretsService(name, params) : notServed();
  if (service == "ping") return group == "Warehouse" ? pingService(name, params) : notServed();
  if (service == "qa") return group == "QA" ? qaService(name, params) : notServed();
  // The feature-flag service checks the whole method name itself, so no group is checked here.
  if (service == "feature-flags") return featureFlagsService(method, params);
  return notServed();
}

Result<OJson> World::databaseService(const std::string& method, const Json& params) {
  auto notFound = [] { return fail("not found"); };
  if (method == "DatabaseSetting.GetOne") {
    db::Setting q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    const db::Setting* w = warehouse(q.ID);
    if (!w) return notFound();
    return wire::toValue(*w);
  }
  // Warehouses are filtered by workspace, and by database only when the query names one.
  if (method == "DatabaseSetting.GetAll") {
    db::Setting q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    OJson out = OJson::array();
    for (const auto& w : warehouses_)
      if (w.WorkspaceID == q.WorkspaceID && (q.DatabaseID.empty() || w.DatabaseID == q.DatabaseID))
        out.push_back(wire::toValue(w));
    return out;
  }
  if (method == "DatabaseSetting.Update") {
    db::Setting in;
    if (auto ok = wire::fromValue(params, in); !ok) return std::unexpected(ok.error());
    auto it = std::find_if(warehouses_.begin(), warehouses_.end(),
                           [&](const db::Setting& w) { return w.ID == in.ID; });
    if (it == warehouses_.end()) return notFound();
    // The precondition of an update: the record is unchanged since the
    // caller read it.
    if (!in.IfUnmodifiedSince.isZero() && in.IfUnmodifiedSince != it->UpdatedAt)
      return fail(fmt::format("precondition failed: warehouse {} was modified at {}", in.ID,
                              it->UpdatedAt.rfc3339Nano()));
    // A record read first carries its last-change time; one without it is
    // sparse and changes only what it sets.
    if (in.UpdatedAt.isZero()) {
      auto merged = mergedInto(*it, params);
      if (!merged) return std::unexpected(merged.error());
      in = std::move(*merged);
    }
    // The update time is set by the service, the precondition is cleared so it is never stored,
    // and the creation time always stays that of the stored record.
    in.UpdatedAt = now_;
    in.IfUnmodifiedSince = Time{};
    in.CreatedAt = it->CreatedAt;
    *it = std::move(in);
    return wire::toValue(*it);
  }
  if (method == "Database.GetOne") {
    db::Database q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    for (const auto& d : databases_)
      if (q.ID.empty() ? (!q.Slug.empty() && d.Slug == q.Slug) : d.ID == q.ID) return wire::toValue(d);
    return notFound();
  }
  if (method == "Workspace.GetOne") {
    db::Workspace q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    for (const auto& w : workspaces_)
      if (q.ID.empty() ? (!q.Slug.empty() && w.Slug == q.Slug) : w.ID == q.ID) return wire::toValue(w);
    return notFound();
  }
  if (method == "Project.GetOne") {
    db::Project q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    for (const auto& p : projects_) {
      // Lookup is by ID, or else by workspace and source together; both are required for the
      // second form.
      if (!q.ID.empty() ? p.ID == q.ID
                        : (!q.WorkspaceID.empty() && q.SourceID && p.WorkspaceID == q.WorkspaceID &&
                           p.SourceID == q.SourceID))
        return wire::toValue(p);
    }
    return notFound();
  }
  if (method == "Project.GetAllByWorkspace") {
    db::Project q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    OJson out = OJson::array();
    for (const auto& p : projects_)
      if (p.WorkspaceID == q.WorkspaceID) out.push_back(wire::toValue(p));
    return out;
  }
  if (method == "Project.Create" || method == "Project.Update") {
    db::Project in;
    if (auto ok = wire::fromValue(params, in); !ok) return std::unexpected(ok.error());
    auto it = std::find_if(projects_.begin(), projects_.end(),
                           [&](const db::Project& p) { return p.ID == in.ID; });
    if (method == "Project.Update") {
      if (in.ID.empty() || it == projects_.end()) return notFound();
      // Projects are only ever changed through sparse records.
      auto merged = mergedInto(*it, params);
      if (!merged) return std::unexpected(merged.error());
      *it = std::move(*merged);
      return wire::toValue(*it);
    }
    bool workspace = std::any_of(workspaces_.begin(), workspaces_.end(),
                                 [&](const db::Workspace& w) { return w.ID == in.WorkspaceID; });
    if (!workspace) return fail("workspace not found: " + in.WorkspaceID);
    // The ID is "prj-" followed by the first 12 hex characters of SHA-256 of workspace ID, slug
    // and an ever-increasing serial. Creating the same workspace and slug twice therefore gives
    // two different IDs.
    if (in.ID.empty()) in.ID = "prj-" + hexOf(aws::sha256(in.WorkspaceID + in.Slug + std::to_string(++serial_))).substr(0, 12);
    else if (it != projects_.end()) return fail("project already exists: " + in.ID);
    // Created defaults to now_ unless the caller set it.
    if (in.Created.isZero()) in.Created = now_;
    projects_.push_back(std::move(in));
    return wire::toValue(projects_.back());
  }
  if (method == "Source.GetOne") {
    db::Source q;
    if (auto ok = wire::fromValue(params, q); !ok) return std::unexpected(ok.error());
    for (const auto& s : sources_)
      if (q.ID.empty() ? (!q.Slug.empty() && s.Slug == q.Slug) : s.ID == q.ID) return wire::toValue(s);
    return notFound();
  }
  return fail("rpc: can't find method " + method);
}

Result<OJson> World::secretsService(const std::string& method, const Json& params) {
  // The service acts with the caller's own AWS identity: only the sandbox's
  // key pair may use the key.
  auto authorised = [&](const std::string& access, const std::string& secret) {
    // Both keys must equal the seeded identity exactly.
    return access == identity_.accessKeyId && secret == identity_.secretAccessKey;
  };
  if (method == "Encrypt") {
    secrets::Encrypt req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    if (!authorised(req.AccessKey, req.SecretKey))
      return fail("AccessDeniedException: the caller is not authorized to use key " + req.MasterKey);
    // The key name is checked only after the caller is authorised.
    if (req.MasterKey != kMasterKey) return fail("NotFoundException: key " + req.MasterKey + " does not exist");
    secrets::Encrypt out;
    out.MasterKey = req.MasterKey;
    out.Ciphertext = std::string(kCipherPrefix) + base64Encode(mix(req.Plaintext, kMasterKey));
    return wire::toValue(out);
  }
  if (method == "Decrypt") {
    secrets::Decrypt req;
    if (auto ok = wire::fromValue(params, req); !ok) return std::unexpected(ok.error());
    if (!authorised(req.AccessKey, req.SecretKey))
      return fail("AccessDeniedException: the caller is not authorized to decrypt");
    // Text without the prefix yields no bytes and is refused, as is text whose base64 does not
    // decode. Decrypt always uses the one master key.
    auto raw = req.Ciphertext.starts_with(kCipherPrefix) ? base64Decode(req.Ciphertext.substr(kCipherPrefix.size()))
                                                          : std::nullopt;
    if (!raw) return fail("InvalidCiphertextException: the ciphertext was not made by this service");
    secrets::Decrypt out;
    out.Plaintext = mix(*raw, kMasterKey);
    return wire::toValue(out);
  }
  return fail("rpc: can't find method Secret." + method);
}

Result<OJson> World::pingService(const std::string& method, const Json& params) {
  if (method != "Ping") return fail("rpc: can't find method Warehouse." + method);
  ping::PingInput in;
  if (auto ok = wire::fromValue(params, in); !ok) return std::unexpected(ok.error());
  ping::PingOutput out;
  const db::Setting* w = warehouse(in.WarehouseID);
  // An unknown warehouse is not an RPC failure: it comes back as a reply with OK false and the
  // error text.
  if (!w) {
    out.Error = "warehouse not found: " + in.WarehouseID;
  } else if (auto e = pingErrors_.find(in.WarehouseID); e != pingErrors_.end()) {
    out.Error = "dial tcp: i/o timeout";
    out.CustomerError = e->second;
  } else {
    out.OK = true;
  }
  return wire::toValue(out);
}

Result<OJson> World::qaService(const std::string& method, const Json& params) {
  if (method == "Run") {
    if (!params.is_object()) return fail("invalid QA run request");
    // All five fields must be present as non-empty strings.
    for (const char* key : {"ProjectID", "WarehouseID", "From", "To", "DbType"})
      if (!params.contains(key) || !params[key].is_string() || params[key].get<std::string>().empty())
        return fail(fmt::format("{} is required", key));
    if (!parseRFC3339(params["From"].get<std::string>()) || !parseRFC3339(params["To"].get<std::string>()))
      return fail("From and To must be RFC 3339 times");
    Json run = params;
    // IDs come from an increasing counter, and the stored run is the request plus its ID and
    // creation time.
    run["ID"] = nextQaID_++;
    run["created"] = now_.unix;
    qaRuns_.push_back(run);
    return OJson{{"ID", run["ID"].get<uint64_t>()}};
  }
  if (method == "Status") {
    if (!params.is_object() || !params.contains("ID") || !params["ID"].is_number_integer())
      return fail("ID is required");
    const int64_t id = params["ID"].get<int64_t>();
    for (const auto& r : qaRuns_) {
      if (r["ID"].get<int64_t>() != id) continue;
      // A QA run takes a minute; then it reports its comparison.
      const bool running = now_.unix - r["created"].get<int64_t>() < 60;
      OJson results = running ? OJson::object()
                              : OJson{{"collections_compared", 12}, {"rows_compared", 48210}, {"mismatches", 0}};
      return OJson{{"ProjectID", OJson(r["ProjectID"])},
                   {"WarehouseID", OJson(r["WarehouseID"])},
                   {"IsRunning", running},
                   {"ExitCode", 0},
                   {"Results", results},
                   {"QAARN", fmt::format("arn:aws:ecs:{}:{}:task/{}/{}", identity_.region, identity_.account,
                                         cluster_, aws::sha256Hex("qa" + std::to_string(id)).substr(0, 32))},
                   {"QAGroupID", fmt::format("qa-{}", id)},
                   {"GroupID", fmt::format("prod-{}", r["created"].get<int64_t>())}};
    }
    return fail("not found");
  }
  return fail("rpc: can't find method QA." + method);
}

Result<OJson> World::featureFlagsService(const std::string& method, const Json& params) {
  // The stored JSON is returned as it is.
  if (method == "FeatureFlag.GetAllRulesets") return OJson(rulesets_);
  if (method == "FeatureFlag.GetAllWorkspaceTiers") return OJson(tiers_);
  if (method == "FeatureFlag.DefineRulesets") {
    // Every ruleset is checked before any is stored, so one bad ruleset leaves all of them
    // unchanged. Defined features replace existing ones; the others are kept.
    if (!params.is_object() || params.empty()) return fail("expected an object of rulesets");
    for (const auto& [feature, r] : params.items())
      if (auto ok = checkRuleset(feature, r); !ok) return std::unexpected(ok.error());
    for (const auto& [feature, r] : params.items()) rulesets_[feature] = r;
    return OJson(true);
  }
  if (method == "rpc.Ping") return OJson("PONG");
  // jsonRpc2 matches this exact text to answer -32601.
  return fail("rpc server: rpc method is not implemented");
}

// This path does not go through call, so it takes mu_ itself. Only the "objects" table is served,
// and the key must be the single internal-ID attribute given as a string. An unknown key gives an
// object with no Item.
Result<OJson> World::dynamoGetItem(const Json& body) {
  std::lock_guard lock(mu_);
  const std::string table = body.value("TableName", "");
  if (table != "objects") return fail("ResourceNotFoundException:Requested resource not found");
  const Json key = body.value("Key", Json::object());
  if (!key.is_object() || key.size() != 1 || !key.contains("__telvane_internal_id") ||
      !key["__telvane_internal_id"].is_object() || !key["__telvane_internal_id"].contains("S"))
    return fail("ValidationException:The provided key element does not match the schema");
  auto it = objects_.find(key["__telvane_internal_id"]["S"].get<std::string>());
  if (it == objects_.end()) return OJson::object();
  // Plain JSON values as DynamoDB attribute values; {"$ss": [...]} in the
  // data file stands for a string set.
  std::function<OJson(const Json&)> attr = [&](const Json& v) -> OJson {
    if (v.is_string()) return OJson{{"S", v.get<std::string>()}};
    if (v.is_boolean()) return OJson{{"BOOL", v.get<bool>()}};
    if (v.is_null()) return OJson{{"NULL", true}};
    if (v.is_number()) return OJson{{"N", v.dump()}};
    if (v.is_array()) {
      OJson l = OJson::array();
      for (const auto& e : v) l.push_back(attr(e));
      return OJson{{"L", l}};
    }
    if (v.size() == 1 && v.contains("$ss")) return OJson{{"SS", OJson(v["$ss"])}};
    OJson m = OJson::object();
    for (const auto& [k, e] : v.items()) m[k] = attr(e);
    return OJson{{"M", m}};
  };
  OJson item = OJson::object();
  for (const auto& [k, v] : it->second.items()) item[k] = attr(v);
  return OJson{{"Item", item}};
}

// Returns an empty string when the bucket has no region seeded.
std::string World::s3Region(const std::string& bucket) {
  std::lock_guard lock(mu_);
  auto it = s3Regions_.find(bucket);
  return it == s3Regions_.end() ? std::string() : it->second;
}

std::optional<std::string> World::s3Object(const std::string& bucket, const std::string& key) {
  std::lock_guard lock(mu_);
  // Objects are stored under "bucket/key", as seeding writes them.
  auto it = s3_.find(bucket + "/" + key);
  if (it == s3_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qx::sandbox
