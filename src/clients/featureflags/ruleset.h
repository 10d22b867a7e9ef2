// Feature-flag rulesets: the rule that decides, for a key (a workspace ID),
// whether a feature is on, and the JSON form the feature-flag service stores:
//   {"Type":"Percent","Rules":0.5}
//   {"Type":"GroupPercent","Rules":{"DefaultPercent":0,"Percents":{"high":1,"low":0.1}}}
// Fractions run from 0 (nobody) to 1 (everybody). Groups are the workspace
// tiers "low", "medium" and "high", or workspace IDs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "wire/field.h"

namespace qx::wire {
class Reader;
}

namespace qx::ruleset {

// The bucket of a key, from 1 to max: the sum of the sixteen bytes of the
// key's MD5 digest, modulo max, plus 1. The same key falls into the same
// bucket everywhere. max must be positive; 0 is returned otherwise.
int stringChecksum(std::string_view key, int max);

// A fresh number in [0, 1) from the process-wide generator (seeded from the
// clock once; safe from any thread).
double randomFloat64();

// One fraction for every key.
struct Percent {
  double Value = 0;

  // On when the fraction exceeds draw (a random number in [0, 1)); at most 0
  // is always off, at least 1 always on.
  bool Enabled(std::string_view key, double draw) const;
  bool Enabled(std::string_view key) const { return Enabled(key, randomFloat64()); }
  // The group is ignored: on when the key's bucket (1 to 100) is at most the
  // fraction times 100, cut to a whole number.
  bool EnabledDeterministic(std::string_view group, std::string_view key) const;
};

// A fraction per group, and one for groups without their own.
struct GroupPercent {
  double DefaultPercent = 0;
  wire::Map<double> Percents;

  // The group's own fraction, else DefaultPercent.
  double fraction(std::string_view group) const;
  // The key is taken as the group; on when its fraction exceeds draw.
  bool Enabled(std::string_view key, double draw) const;
  bool Enabled(std::string_view key) const { return Enabled(key, randomFloat64()); }
  // An empty key is off; otherwise the group's fraction as a whole percent b:
  // 0 off, 100 on, else on when the key's bucket is at most b.
  bool EnabledDeterministic(std::string_view group, std::string_view key) const;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("DefaultPercent", &GroupPercent::DefaultPercent),
                           field("Percents", &GroupPercent::Percents));
  }
};

// The rule of a ruleset.
using Enabler = std::variant<Percent, GroupPercent>;

// A feature's ruleset: one rule, to which both questions are put.
struct Ruleset {
  Enabler rule;

  bool Enabled(std::string_view key) const;
  bool EnabledDeterministic(std::string_view group, std::string_view key) const;
  // "Percent" or "GroupPercent".
  std::string_view typeName() const;
};

// The stored form: "Type" then "Rules", members of maps in ascending order,
// numbers in their shortest form that reads back exactly, no blanks.
nlohmann::ordered_json toJSON(const Ruleset& r);
std::string serialize(const Ruleset& r);

// Reads the stored form. A type other than "Percent" and "GroupPercent" fails
// with "unkown ruleset type <type in quotes> --- <the whole JSON>".
Result<Ruleset> fromJSON(const nlohmann::json& v);

// Rulesets keyed by feature name, as the service sends and takes them.
using Rulesets = std::map<std::string, Ruleset>;
std::string serialize(const Rulesets& rs);
Result<Rulesets> rulesetsFromJSON(const nlohmann::json& v);
// The rulesets read straight from the reader, one ruleset held as a document
// at a time: true when out holds what rulesetsFromJSON gives for the
// document of the same text; false (out untouched) when that would fail or
// the text must be read as a document.
bool readRulesets(wire::Reader& r, Rulesets& out);

}  // namespace qx::ruleset
