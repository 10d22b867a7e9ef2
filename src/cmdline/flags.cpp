/*
 * Turns command-line text into typed values stored through each flag's target pointer, and renders
 * defaults for help. The FlagSet builders write a default into the target and record its help
 * form; each value later given for a flag reaches Flag::set. Flag::set dispatches on the kind to
 * parseBool, parseInt64, parseDuration or parseCSVRecord and stores the result. Lists share the
 * listTouched state: the first value replaces the default, and later values append. Error texts
 * follow the wording of Go's strconv and time messages.
 */
#include "cmdline/flags.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace qx::cmdline {
namespace {

// Escapes only the double quote, backslash, newline, tab and carriage return; any other byte,
// control or not, is copied as it is, so a"b comes out as "a\"b" with the surrounding quotes.
std::string quoteGo(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Default shown in help for a duration flag, in Go's duration form (24h0m0s).
std::string durationDefault(Duration d) {
  int64_t ns = d.count();
  // Zero is handled here because the nanosecond branch below would print it as "0ns".
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The magnitude is computed as -(ns+1)+1 in unsigned arithmetic, so the most negative count,
  // whose plain negation overflows int64, still gets its absolute value.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (u < 1000000000ULL) return sign + std::to_string(u) + "ns";
  // Example: 90.25 seconds gives secs 90 and frac 250000000, giving "1m30.25s"; hours appear only
  // from 3600 seconds up, so 86400 seconds gives "24h0m0s".
  uint64_t secs = u / 1000000000ULL, frac = u % 1000000000ULL;
  std::string s;
  if (secs >= 3600) s += std::to_string(secs / 3600) + "h";
  if (secs >= 60) s += std::to_string(secs / 60 % 60) + "m";
  s += std::to_string(secs % 60);
  if (frac) {
    // Padding the fraction to nine digits keeps its leading zeros; the trailing zeros are then
    // dropped, so 250000000 becomes "25".
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return sign + s + "s";
}

}  // namespace

std::string_view Flag::typeName() const {
  switch (kind) {
    case FlagKind::String: return "string";
    case FlagKind::Bool: return "";
    case FlagKind::Int64: return "int";
    case FlagKind::Duration: return "duration";
    case FlagKind::StringList: return "strings";
    case FlagKind::StringArray: return "stringArray";
  }
  return "";
}

// A parse failure returns before anything is written, so the target, changed and listTouched all
// keep their earlier values.
Result<void> Flag::set(std::string_view value) {
  switch (kind) {
    case FlagKind::String:
      *std::get<std::string*>(target) = std::string(value);
      break;
    case FlagKind::Bool: {
      auto b = parseBool(value);
      if (!b) return std::unexpected(b.error());
      *std::get<bool*>(target) = *b;
      break;
    }
    case FlagKind::Int64: {
      auto n = parseInt64(value);
      if (!n) return std::unexpected(n.error());
      *std::get<int64_t*>(target) = *n;
      break;
    }
    case FlagKind::Duration: {
      auto d = parseDuration(value);
      if (!d) return std::unexpected(d.error());
      *std::get<Duration*>(target) = *d;
      break;
    }
    case FlagKind::StringList: {
      std::vector<std::string> items;
      // On an empty string, parseCSVRecord would give one empty item, which the check below
      // refuses; skipping the call makes a value such as --ids= clear the list instead.
      if (!value.empty()) {
        auto r = parseCSVRecord(value);
        if (!r) return std::unexpected(r.error());
        items = std::move(*r);
      }
      // Every list the program takes names things (IDs, slugs, collections):
      // an empty item ("a,,b", ",,,") would become a call for nothing that
      // reports success, so it is refused before any command runs.
      for (const auto& item : items)
        if (item.empty()) return fail("empty item in list");
      auto* list = std::get<std::vector<std::string>*>(target);
      // The first successful value replaces the default list and later ones append: --ids=a,b
      // --ids=c ends as a, b, c.
      if (!listTouched) list->clear();
      list->insert(list->end(), items.begin(), items.end());
      break;
    }
    // Each value is taken whole, commas included, as one item, with the same replace-then-append
    // rule.
    case FlagKind::StringArray: {
      auto* list = std::get<std::vector<std::string>*>(target);
      if (!listTouched) list->clear();
      list->emplace_back(value);
      break;
    }
  }
  listTouched = true;
  changed = true;
  return {};
}

Flag& FlagSet::add(std::unique_ptr<Flag> f) {
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// Each builder writes the default into the target at once, so the target holds it even when the
// flag never appears.
Flag& FlagSet::string(std::string* target, std::string name, char shorthand, std::string def, std::string usage) {
  *target = def;
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::String, f->target = target;
  // A zero-like default (empty string, false, 0, zero duration) leaves defaultText empty in every
  // builder; a string default is shown quoted.
  f->defaultText = def.empty() ? "" : quoteGo(def);
  return add(std::move(f));
}

Flag& FlagSet::boolean(bool* target, std::string name, char shorthand, bool def, std::string usage) {
  *target = def;
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::Bool, f->target = target;
  f->defaultText = def ? "true" : "";
  return add(std::move(f));
}

Flag& FlagSet::int64(int64_t* target, std::string name, char shorthand, int64_t def, std::string usage) {
  *target = def;
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::Int64, f->target = target;
  f->defaultText = def == 0 ? "" : std::to_string(def);
  return add(std::move(f));
}

Flag& FlagSet::duration(Duration* target, std::string name, char shorthand, Duration def, std::string usage) {
  *target = def;
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::Duration, f->target = target;
  f->defaultText = def.count() == 0 ? "" : durationDefault(def);
  return add(std::move(f));
}

// List flags take no default: the target is cleared and defaultText stays empty.
Flag& FlagSet::stringList(std::vector<std::string>* target, std::string name, char shorthand, std::string usage) {
  target->clear();
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::StringList, f->target = target;
  return add(std::move(f));
}

Flag& FlagSet::stringArray(std::vector<std::string>* target, std::string name, char shorthand, std::string usage) {
  target->clear();
  auto f = std::make_unique<Flag>();
  f->name = std::move(name), f->shorthand = shorthand, f->usage = std::move(usage);
  f->kind = FlagKind::StringArray, f->target = target;
  return add(std::move(f));
}

// Linear scan: with duplicate names, the flag added first wins.
Flag* FlagSet::find(std::string_view name) {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

Flag* FlagSet::findShort(char c) {
  for (auto& f : flags_)
    if (f->shorthand == c) return f.get();
  return nullptr;
}

// Only these twelve exact spellings pass; "yes" or " true" fails.
Result<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return fail(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", quoteGo(s)));
}

// Integers as Go reads them with base prefix detection: decimal, 0x hex,
// 0o or leading-0 octal, 0b binary, optional sign, "_" between digits.
Result<int64_t> parseInt64(std::string_view s) {
  auto syntax = [&] { return fail(fmt::format("strconv.ParseInt: parsing {}: invalid syntax", quoteGo(s))); };
  auto range = [&] { return fail(fmt::format("strconv.ParseInt: parsing {}: value out of range", quoteGo(s))); };
  std::string_view d = s;
  bool neg = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    neg = d[0] == '-';
    d.remove_prefix(1);
  }
  if (d.empty()) return syntax();
  int base = 10;
  bool prefixed = false;
  // d[1] | 0x20 folds X, B and O to lower case; any other second character leaves base 8 with only
  // the 0 removed, so "017" reads as 15 and "08" fails at the digit check.
  if (d.size() > 1 && d[0] == '0') {
    char p = static_cast<char>(d[1] | 0x20);
    if (p == 'x') base = 16, d.remove_prefix(2), prefixed = true;
    else if (p == 'b') base = 2, d.remove_prefix(2), prefixed = true;
    else if (p == 'o') base = 8, d.remove_prefix(2), prefixed = true;
    else base = 8, d.remove_prefix(1), prefixed = true;
  }
  if (d.empty() && !(prefixed && base == 8)) return syntax();
  uint64_t v = 0;
  bool overflow = false;
  char prev = prefixed ? '_' : 0;  // "_" may follow a base prefix
  for (size_t i = 0; i < d.size(); ++i) {
    char c = d[i];
    if (c == '_') {
      // "0x_ff" and "0b1_0" pass; "1_000", "0x__1" and "0xf_" fail.
      if (!prefixed || (prev == '_' && i > 0) || i + 1 == d.size()) return syntax();
      prev = c;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') digit = (c | 0x20) - 'a' + 10;
    else return syntax();
    if (digit >= base) return syntax();
    // An overflow is recorded, not returned, so a later bad character still reports a syntax error
    // rather than out of range.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) overflow = true;
    else v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    prev = c;
  }
  if (overflow) return range();
  if (neg) {
    // A negative magnitude may reach 2^63, and 0 - v then wraps to the minimum, so
    // "-9223372036854775808" parses while "9223372036854775808" is out of range.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return range();
    return static_cast<int64_t>(0 - v);
  }
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return range();
  return static_cast<int64_t>(v);
}

// Go's duration syntax: a signed sequence of decimal numbers, each with an
// optional fraction and a unit: "300ms", "-1.5h", "2h45m". Valid units are
// "ns", "us" (or "µs"), "ms", "s", "m", "h".
Result<Duration> parseDuration(std::string_view s) {
  // s is trimmed as parsing proceeds, so the whole input is kept for the messages.
  const std::string orig(s);
  auto invalid = [&] { return fail("time: invalid duration " + quoteGo(orig)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", signed or not, is the only value accepted without a unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  uint64_t total = 0;
  const uint64_t kMax = static_cast<uint64_t>(1) << 63;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    uint64_t v = 0;
    size_t i = 0;
    bool vOverflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (v > (kMax - 1) / 10) vOverflow = true;
      else v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      ++i;
    }
    if (vOverflow) return invalid();
    // ".5s" and "5.s" are valid; a lone "." fails below.
    bool pre = i > 0;
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      bool fOverflow = false;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Fraction digits past the point where f would overflow are still consumed but ignored,
        // costing only precision.
        if (!fOverflow) {
          if (f > (kMax - 1) / 10) fOverflow = true;
          else f = f * 10 + static_cast<uint64_t>(s[i] - '0'), scale *= 10;
        }
        ++i;
      }
      post = i > start;
    }
    if (!pre && !post) return invalid();
    // The unit runs to the next digit or point, so "1.5hx" has the unit "hx" and fails as unknown.
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    std::string_view unit = s.substr(i, u - i);
    if (unit.empty()) return fail("time: missing unit in duration " + quoteGo(orig));
    uint64_t mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") mult = 1000;
    else if (unit == "ms") mult = 1000000;
    else if (unit == "s") mult = 1000000000ULL;
    else if (unit == "m") mult = 60ULL * 1000000000ULL;
    else if (unit == "h") mult = 3600ULL * 1000000000ULL;
    else return fail("time: unknown unit " + quoteGo(unit) + " in duration " + quoteGo(orig));
    if (v > kMax / mult) return invalid();
    v *= mult;
    if (f > 0) {
      // Example "1.5h": v 1, f 5, scale 10; the whole part gives 3600e9 and the fraction adds 5 ×
      // 360e9, 5400e9 ns in all.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(mult) / scale));
      if (v > kMax) return invalid();
    }
    total += v;
    if (total > kMax) return invalid();
    s.remove_prefix(u);
  }
  // A negative total may be exactly 2^63 and wraps to the minimum; a positive total of 2^63 is
  // refused.
  if (neg) return Duration(static_cast<int64_t>(0 - total));
  if (total > kMax - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

// One record of comma-separated values, quotes as in a CSV field.
Result<std::vector<std::string>> parseCSVRecord(std::string_view s) {
  // Example: a,"b,c","d""e" gives a, b,c and d"e; error columns are 1-based positions in s.
  std::vector<std::string> out;
  size_t i = 0;
  int column = 1;
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (true) {
        if (i >= s.size()) return fail(fmt::format("parse error on line 1, column {}: extraneous or missing \" in quoted-field", s.size() + 1));
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      // After the closing quote only a comma or the end may follow: a quoted a followed by b fails
      // at column 4.
      if (i < s.size() && s[i] != ',')
        return fail(fmt::format("parse error on line 1, column {}: extraneous or missing \" in quoted-field", i + 1));
    } else {
      while (i < s.size() && s[i] != ',') {
        if (s[i] == '"') return fail(fmt::format("parse error on line 1, column {}: bare \" in non-quoted-field", i + 1));
        if (s[i] == '\n' || s[i] == '\r') break;
        field += s[i++];
      }
    }
    out.push_back(std::move(field));
    // A trailing comma yields a final empty field: "a," gives a and an empty item.
    if (i < s.size() && s[i] == ',') {
      ++i;
      ++column;
      continue;
    }
    break;
  }
  (void)column;
  return out;
}

}  // namespace qx::cmdline
