/*
 * Implements the two ways a ruleset decides and its stored JSON form. Enabled compares the rule's
 * fraction with a fresh draw from one mutex-guarded, clock-seeded generator shared by the process,
 * so repeated calls may differ. EnabledDeterministic instead buckets the key by its MD5 digest, so
 * a key always gets the same answer. fromJSON reads the envelope into Serialized and then reads
 * Rules by Type; rulesetsFromJSON and readRulesets both pass each feature's ruleset through it.
 */
#include "clients/featureflags/ruleset.h"

#include <chrono>
#include <mutex>
#include <random>

#include "clients/featureflags/rpc.h"
#include "core/libcrypto.h"
#include "wire/codec.h"
#include "wire/reader.h"
#include "wire/json.h"

namespace qx::ruleset {
namespace {

// The stored form before its rule is read.
struct Serialized {
  std::string Type;
  // Kept as raw JSON because its shape depends on Type: a bare number for Percent, an object for
  // GroupPercent.
  nlohmann::json Rules;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("Type", &Serialized::Type), field("Rules", &Serialized::Rules));
  }
};

// The cast truncates toward zero, so 0.567 gives 56, not 57.
int wholePercent(double fraction) { return static_cast<int>(fraction * 100); }

struct Generator {
  std::mutex mu;
  std::mt19937_64 source{
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())};
};

}  // namespace

int stringChecksum(std::string_view key, int max) {
  if (max <= 0) return 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const auto& crypto = libcrypto();
  crypto.digest(key.data(), key.size(), digest, &size, crypto.md5(), nullptr);
  unsigned sum = 0;
  // The sum is at most 64 bytes times 255, which cannot overflow an unsigned.
  for (unsigned i = 0; i < size; ++i) sum += digest[i];
  // For example, with max 100 a digest byte sum of 2040 gives 40 + 1 = 41, so buckets run from 1
  // to max, never 0.
  return static_cast<int>(sum % static_cast<unsigned>(max)) + 1;
}

double randomFloat64() {
  // Never destroyed: background refreshes may draw from it while the process
  // ends.
  static auto* g = new Generator;
  std::lock_guard lock(g->mu);
  return std::uniform_real_distribution<double>(0.0, 1.0)(g->source);
}

bool Percent::Enabled(std::string_view, double draw) const {
  if (Value <= 0) return false;
  if (Value >= 1) return true;
  // The comparison is strict: with Value 0.3, a draw of 0.25 is on and a draw of 0.3 is off.
  return Value > draw;
}

bool Percent::EnabledDeterministic(std::string_view, std::string_view key) const {
  if (Value <= 0) return false;
  if (Value >= 1) return true;
  // With Value 0.41, keys in buckets 1 to 41 are on and those in 42 to 100 are off.
  return stringChecksum(key, 100) <= wholePercent(Value);
}

double GroupPercent::fraction(std::string_view group) const {
  if (Percents) {
    if (auto it = Percents->find(std::string(group)); it != Percents->end()) return it->second;
  }
  return DefaultPercent;
}

// No clamping is needed: a draw in [0, 1) never falls below a fraction of 0 and always falls below
// a fraction of 1.
bool GroupPercent::Enabled(std::string_view key, double draw) const { return fraction(key) > draw; }

bool GroupPercent::EnabledDeterministic(std::string_view group, std::string_view key) const {
  if (key.empty()) return false;
  const int b = wholePercent(fraction(group));
  if (b == 0) return false;
  if (b == 100) return true;
  return stringChecksum(key, 100) <= b;
}

bool Ruleset::Enabled(std::string_view key) const {
  return std::visit([&](const auto& r) { return r.Enabled(key); }, rule);
}

bool Ruleset::EnabledDeterministic(std::string_view group, std::string_view key) const {
  return std::visit([&](const auto& r) { return r.EnabledDeterministic(group, key); }, rule);
}

std::string_view Ruleset::typeName() const {
  // This depends on Enabler having exactly these two alternatives.
  return std::holds_alternative<Percent>(rule) ? "Percent" : "GroupPercent";
}

nlohmann::ordered_json toJSON(const Ruleset& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["Type"] = std::string(r.typeName());
  if (const auto* p = std::get_if<Percent>(&r.rule)) {
    // Percent's Rules member is the bare fraction, not an object.
    out["Rules"] = p->Value;
  } else {
    out["Rules"] = wire::toValue(std::get<GroupPercent>(r.rule));
  }
  return out;
}

std::string serialize(const Ruleset& r) { return wire::dump(toJSON(r)); }

Result<Ruleset> fromJSON(const nlohmann::json& v) {
  Serialized s;
  if (auto r = wire::fromValue(v, s); !r) return std::unexpected(r.error());
  if (s.Type == "Percent") {
    Percent p;
    if (auto r = wire::fromValue(s.Rules, p.Value); !r) return std::unexpected(r.error());
    return Ruleset{p};
  }
  if (s.Type == "GroupPercent") {
    GroupPercent g;
    if (auto r = wire::fromValue(s.Rules, g); !r) return std::unexpected(r.error());
    return Ruleset{g};
  }
  // The whole input is dumped into the message so the stored value can be seen.
  return fail("unkown ruleset type " + rpc::quote(s.Type) + " --- " + wire::dump(v));
}

std::string serialize(const Rulesets& rs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [feature, r] : rs) out[feature] = toJSON(r);
  return wire::dump(out);
}

bool readRulesets(wire::Reader& r, Rulesets& out) {
  // Only an object is taken. Any other kind marks the reader failed so the caller falls back to
  // the document path.
  if (r.peek() != wire::Reader::Kind::Object || !r.beginObject()) return r.fail();
  Rulesets read;
  std::string_view key;
  for (bool first = true; r.nextKey(first, key); first = false) {
    std::string feature(key);
    // One ruleset at a time as a document: small, and read by the same rules.
    std::string_view span;
    // The value's raw text is parsed alone and read by fromJSON, so each ruleset follows the same
    // rules as in rulesetsFromJSON.
    if (!r.skip(span)) return false;
    auto v = wire::parse(span);
    if (!v) return r.fail();
    auto one = fromJSON(*v);
    if (!one) return r.fail();
    // A feature key that appears twice keeps its last ruleset.
    read.insert_or_assign(std::move(feature), std::move(*one));
  }
  if (r.failed()) return false;
  // out is assigned only after every entry has read, so on any failure it keeps its previous
  // contents.
  out = std::move(read);
  return true;
}

Result<Rulesets> rulesetsFromJSON(const nlohmann::json& v) {
  std::map<std::string, nlohmann::json> entries;
  // Failure here means the value is not an object of named members.
  if (auto r = wire::fromValue(v, entries); !r) return std::unexpected(r.error());
  Rulesets out;
  for (const auto& [feature, raw] : entries) {
    auto r = fromJSON(raw);
    if (!r) return std::unexpected(r.error());
    out.emplace(feature, std::move(*r));
  }
  return out;
}

}  // namespace qx::ruleset
