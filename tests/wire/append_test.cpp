// appendEncoded against encode: the same bytes for every kind of member,
// every awkward text, and the records whose keys collide.
#include "wire/append.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::wire {
namespace {

using namespace std::string_literals;

// Name is always written and Small is left out when zero, so each nested Leaf takes both paths.
struct Leaf {
  std::string Name;
  int32_t Small = 0;
  static constexpr auto wireFields() {
    return std::make_tuple(field("name", &Leaf::Name), field("small", &Leaf::Small, kOmitEmpty));
  }
};

// Gathers one member of each kind the wire layer writes: text, integers of several widths, floats,
// Time, optionals, List, Map, vectors, raw JSON and nested records. It adds quoted numbers and an
// omitted member whose key needs escaping.
struct Every {
  std::string S;
  bool B = false;
  int64_t I = 0;
  uint64_t U = 0;
  int8_t Tiny = 0;
  double D = 0;
  float F = 0;
  Time T;
  std::optional<std::string> OS;
  List<std::string> L;
  Map<Leaf> M;
  std::vector<std::optional<int64_t>> V;
  nlohmann::json J;
  std::optional<Leaf> OL;
  Leaf R;
  int64_t QI = 0;
  bool QB = false;
  double QD = 0;
  std::optional<uint64_t> QO;
  std::string Omitted;
  static constexpr auto wireFields() {
    return std::make_tuple(
        field("s", &Every::S), field("b", &Every::B), field("i", &Every::I), field("u", &Every::U),
        field("tiny", &Every::Tiny), field("d", &Every::D), field("f", &Every::F), field("t", &Every::T),
        field("os", &Every::OS), field("l", &Every::L), field("m", &Every::M), field("v", &Every::V),
        field("j", &Every::J), field("ol", &Every::OL), field("r", &Every::R), field("qi", &Every::QI, kQuoted),
        field("qb", &Every::QB, kQuoted), field("qd", &Every::QD, kQuoted), field("qo", &Every::QO, kQuoted),
        field("<omitted & \"quoted\">", &Every::Omitted, kOmitEmpty));
  }
};

// The embedded Leaf's members are written at Outer's top level. With Name set, Leaf's "name" gives
// way, while its nonzero small still appears.
struct Outer {
  Leaf Embedded;
  std::string Name;  // hides the embedded record's "name"
  std::string Extra;
  static constexpr auto wireFields() {
    return std::make_tuple(embed(&Outer::Embedded), field("name", &Outer::Name),
                           field("extra", &Outer::Extra, kOmitEmpty));
  }
};

// Two members under one key: the document keeps the first place and the
// last value.
struct Twice {
  std::string A;
  std::string B;
  int64_t C = 0;
  static constexpr auto wireFields() {
    return std::make_tuple(field("a", &Twice::A), field("c", &Twice::C), field("a", &Twice::B));
  }
};

// Starts from a non-empty buffer, so the comparison also shows that appendEncoded adds after
// existing content instead of replacing it.
template <class T>
std::string appended(const T& v) {
  std::string out = "prefix:";
  appendEncoded(out, v);
  return out;
}

// For each awkward text, a record with every member set is compared byte for byte with encode. The
// zero-value record and one with values that have no ordinary number form are compared the same
// way.
TEST(AppendEncoded, WritesTheBytesEncodeWrites) {
  const std::string awkward[] = {
      "",
      "plain",
      R"(say "hi" \ back\slash)",
      "nul\0tab\tnew\nret\rbell\x07" "esc\x1b del\x7f"s,
      "<b>&amp;</b>",
      "non-ASCII: é ß 漢字 😀",
      "line\u2028para\u2029end",
      "C1: \xc2\x85 \xc2\x9b",
      "invalid: \xff \xc3( \xed\xa0\x80 \xf4\x90\x80\x80 cut \xe6\x97",
  };
  std::vector<Every> cases(1);  // every member at its zero value
  for (const auto& text : awkward) {
    Every e;
    e.S = text;
    e.B = true;
    // The integer extremes, 1e21 and 0.1f put number formatting at its edges, where two writers
    // are most likely to differ.
    e.I = std::numeric_limits<int64_t>::min();
    e.U = std::numeric_limits<uint64_t>::max();
    e.Tiny = -128;
    e.D = 1e21;
    e.F = 0.1f;
    e.T = Time::fromUnix(1700000000, 123450000);
    e.OS = text;
    e.L = std::vector<std::string>{text, "", text};
    // The map keys include the awkward text and the empty string, so key escaping and key order
    // are compared as well.
    e.M = std::map<std::string, Leaf>{{text, Leaf{text, 7}}, {"", Leaf{}}, {"a", Leaf{"x", -1}}};
    e.V = {std::nullopt, -1, 2};
    e.J = nlohmann::json{{text, {1, 2.5, nullptr, true, text}}, {"n", 18446744073709551615ULL}};
    e.OL = Leaf{text, 0};
    e.R = Leaf{text, 3};
    e.QI = -42;
    e.QB = true;
    e.QD = 1e-7;
    e.QO = 5;
    e.Omitted = text;
    cases.push_back(e);
  }
  // odd holds infinity, NaN and negative zero, which JSON has no plain number for, together with a
  // List and a Map that are present but empty.
  Every odd;
  odd.D = std::numeric_limits<double>::infinity();
  odd.QD = std::nan("");
  odd.F = -0.0f;
  odd.L.emplace();
  odd.M.emplace();
  odd.J = nlohmann::json::array();
  cases.push_back(odd);
  // The streamed index names the failing record; index 0 is the zero-value one.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(appended(cases[i]), "prefix:" + encode(cases[i])) << i;

  for (const auto& text : awkward) {
    const Outer o{Leaf{"hidden", 9}, text, text};
    EXPECT_EQ(appended(o), "prefix:" + encode(o));
    const Twice t{text, "second", 1};
    EXPECT_EQ(appended(t), "prefix:" + encode(t));
  }
  // The collision rule spelled out: "a" keeps its first position, before "c", but carries B's
  // value.
  EXPECT_EQ(appended(Twice{"first", "second", 1}), R"(prefix:{"a":"second","c":1})");

  // Values other than records.
  EXPECT_EQ(appended(std::vector<Leaf>{{"a", 1}, {}}), "prefix:" + encode(std::vector<Leaf>{{"a", 1}, {}}));
  // An absent List is written as null, not as [].
  EXPECT_EQ(appended(List<int64_t>{}), "prefix:null");
  EXPECT_EQ(appended(std::string("\u2028")), "prefix:" + encode(std::string("\u2028")));
}

}  // namespace
}  // namespace qx::wire
