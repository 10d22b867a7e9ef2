/*
 * Checks that decode, which may read JSON straight into a record through readDirect, gives the
 * same result as decodeDocument, which builds the JSON document first. Sample and Part describe
 * their members through wireFields, which names each key, marks one integer as carried in a quoted
 * string and embeds Part's members at Sample's top level. Each case states whether readDirect
 * should accept the text. When it does, its record must encode the same as the document's. Either
 * way, decode must give the document's value or its exact error message.
 */
#include "wire/reader.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wire/codec.h"
#include "wire/json.h"

namespace qx::wire {
namespace {

struct Part {
  std::string Name;
  int8_t Small = 0;
  // Sample embeds Part, so these keys are read at Sample's top level, as the case with NAME and
  // Small shows. Small is int8_t, so -128 is its lower end.
  static constexpr auto wireFields() { return std::make_tuple(field("name", &Part::Name), field("small", &Part::Small)); }
};

struct Sample {
  std::string Text;
  bool Flag = false;
  int32_t Int = 0;
  uint64_t Unsigned = 0;
  double Real = 0;
  int64_t QuotedInt = 0;
  Time When;
  std::optional<std::string> Maybe;
  List<int64_t> Numbers;
  Map<Part> Parts;
  nlohmann::json Any;
  Part Inner;
  static constexpr auto wireFields() {
    // kQuoted lets qint be given as a string holding an integer ("-12") or as a bare number. "1e2"
    // inside the string is not taken by the direct reading.
    return std::make_tuple(field("text", &Sample::Text), field("flag", &Sample::Flag), field("int", &Sample::Int),
                           field("unsigned", &Sample::Unsigned), field("real", &Sample::Real),
                           field("qint", &Sample::QuotedInt, kQuoted), field("when", &Sample::When),
                           field("maybe", &Sample::Maybe), field("numbers", &Sample::Numbers),
                           field("parts", &Sample::Parts), field("any", &Sample::Any), embed(&Sample::Inner));
  }
};

// Texts where reading straight into the record could plausibly part ways
// with reading the document first. Either way decode must give what the
// document gives; direct says whether the direct reading may take the text
// on its own (it must give up on the others, leaving them to the document).
TEST(DirectReading, AgreesWithTheDocument) {
  struct Case {
    std::string name;
    std::string text;
    bool direct;
  };
  // Keys match regardless of case. One field under two spellings, or a repeated key, sends the
  // text to the document. A repeated key inside the parts map does not.
  const Case cases[] = {
      {"plain record", R"({"text":"a","flag":true,"int":-3,"when":"2024-05-01T10:00:00.5+02:00"})", true},
      {"escapes and surrogate pair", R"({"text":"\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00<"})", true},
      {"keys in another case", R"({"TEXT":"a","Flag":true,"NAME":"inner","Small":-128})", true},
      {"unknown members of every kind", R"({"x":[{"y":[1,2.5e3,null,true,"s"]}],"z":{},"text":"t"})", true},
      {"null leaves fields alone, resets optionals", R"({"text":null,"maybe":null,"numbers":null,"parts":null})", true},
      {"map entries and a repeated map key", R"({"parts":{"a":{"name":"1"},"b":null,"a":{"small":2}}})", true},
      {"kept value exactly as the document holds it", R"({"any":{"b":[1,-0,1.0,18446744073709551616],"a":"x"}})", true},
      {"integers at the ends of their range", R"({"int":-2147483648,"unsigned":18446744073709551615})", true},
      {"-0 is an integer", R"({"int":-0})", true},
      {"float member from an integer", R"({"real":9007199254740993})", true},
      {"quoted integer", R"({"qint":"-12"})", true},
      {"number in a quoted member", R"({"qint":12})", true},
      {"white space everywhere", " \t\r\n{ \"text\" : \"a\" , \"int\" : 1 } \n", true},
      // Given up on: left to the document, which gives a value or an error.
      {"one field under two spellings", R"({"flag":true,"Flag":false})", false},
      {"a key given twice", R"({"text":"a","text":"b"})", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"text\":\"a\"}", false},
      {"invalid UTF-8 in a text", "{\"text\":\"a\xff\"}", false},
      {"integer member given a float", R"({"int":1.0})", false},
      {"integer out of range", R"({"int":2147483648})", false},
      {"number overflow", R"({"real":1e400})", false},
      {"quoted integer not a number", R"({"qint":"1e2"})", false},
      {"bad time", R"({"when":"2024-13-01T00:00:00Z"})", false},
      {"lone surrogate", R"({"text":"\ud800"})", false},
      {"control character in a text", "{\"text\":\"a\tb\"}", false},
      {"trailing comma", R"({"text":"a",})", false},
      {"leading zero", R"({"int":01})", false},
      {"text after the document", R"({"text":"a"} x)", false},
      {"wrong type", R"({"flag":"yes"})", false},
      {"not an object", R"([1])", false},
      {"unfinished", R"({"text":"a")", false},
      {"too deep", "{\"any\":" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}", false},
  };
  for (const auto& c : cases) {
    Sample direct{};
    // readDirect fills a fresh Sample, and its return says whether it took the text.
    const bool claimed = readDirect(c.text, direct);
    auto want = decodeDocument<Sample>(c.text);
    auto got = decode<Sample>(c.text);
    EXPECT_EQ(claimed, c.direct) << c.name;
    ASSERT_EQ(got.has_value(), want.has_value()) << c.name;
    if (want) {
      // Records are compared through their encodings, so every member counts.
      EXPECT_EQ(encode(*got), encode(*want)) << c.name;
      if (claimed) {
        EXPECT_EQ(encode(direct), encode(*want)) << c.name;
      }
    } else {
      EXPECT_EQ(got.error().message, want.error().message) << c.name;
    }
  }
}

TEST(DirectReading, FirstDocumentIgnoresWhatFollowsButItsDepth) {
  Sample s;
  // With false as the third argument, readDirect stops after the first document, so the trailing
  // [[[ and the word after it are not errors.
  EXPECT_TRUE(readDirect(R"({"text":"a"} [[[ trailing)", s, false));
  EXPECT_EQ(s.Text, "a");
  const std::string deepTail = R"({"text":"a"})" + std::string(kMaxDepth + 1, '[');
  // kMaxDepth+1 open brackets after the document are still refused, by readDirect and parseFirst
  // alike.
  EXPECT_FALSE(readDirect(deepTail, s, false));
  EXPECT_FALSE(parseFirst(deepTail));
}

}  // namespace
}  // namespace qx::wire
