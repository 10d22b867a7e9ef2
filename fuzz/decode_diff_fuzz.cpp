// The direct reading of answers (wire/reader.h) against the reading by way of
// the whole document: for every input both give the same record, written
// back byte for byte the same, or the same error. Where the direct reading
// claims success, the document reading must succeed with the same record:
// the product trusts it without a second look.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/database/fields.h"
#include "clients/database/records.h"
#include "clients/jsonrpc/call.h"
#include "clients/schema/fields.h"
#include "clients/schema/records.h"
#include "clients/taskrunner/fields.h"
#include "clients/taskrunner/records.h"
#include "fuzz_util.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace {

using namespace qx::wire;

// One member of every kind the field tables support.
struct Inner {
  // A nested record that Every uses three ways: as a map value (Named), as an optional child
  // (Child) and as an embedded member (Embedded). Small is int8_t, so numbers outside -128..127
  // reach both readings.
  std::string Name;
  int8_t Small = 0;
  static constexpr auto wireFields() {
    return std::make_tuple(field("name", &Inner::Name), field("small", &Inner::Small));
  }
};

// Every gathers strings, booleans, signed and unsigned integers of several widths, doubles, three
// kQuoted variants, a time, an optional, lists, maps, a raw JSON value, an optional child and an
// embedded record. The direct and document readings are therefore compared on each kind in a
// single pass.
struct Every {
  std::string Text;
  bool Flag = false;
  int32_t Int = 0;
  int64_t Long = 0;
  uint64_t Unsigned = 0;
  uint16_t Short = 0;
  double Real = 0;
  int64_t QuotedInt = 0;
  bool QuotedBool = false;
  double QuotedReal = 0;
  qx::Time When;
  std::optional<std::string> Maybe;
  List<int64_t> Numbers;
  Map<Inner> Named;
  std::vector<std::string> Words;
  std::map<std::string, bool> Switches;
  nlohmann::json Any;
  std::optional<Inner> Child;
  Inner Embedded;
  static constexpr auto wireFields() {
    return std::make_tuple(
        field("text", &Every::Text), field("flag", &Every::Flag), field("int", &Every::Int),
        field("long", &Every::Long), field("unsigned", &Every::Unsigned), field("short", &Every::Short),
        field("real", &Every::Real), field("qint", &Every::QuotedInt, kQuoted),
        field("qbool", &Every::QuotedBool, kQuoted), field("qreal", &Every::QuotedReal, kQuoted),
        field("when", &Every::When), field("maybe", &Every::Maybe), field("numbers", &Every::Numbers),
        field("named", &Every::Named), field("words", &Every::Words), field("switches", &Every::Switches),
        field("any", &Every::Any), field("child", &Every::Child), embed(&Every::Embedded));
  }
};

// Checks two properties. The first is one-way: if readDirect claims success, the document reading
// must also succeed and write the same bytes. A direct failure proves nothing. The second is
// two-way: decode<T> must succeed exactly when decodeDocument does, and it must give either the
// same record or the same error message.
template <class T>
void sameDecode(std::string_view text) {
  // direct starts value-initialized, so any field the text leaves out is still at its default when
  // it is encoded.
  T direct{};
  const bool claimed = readDirect(text, direct);
  auto reference = decodeDocument<T>(text);
  if (claimed) {
    qx::fuzz::require(reference.has_value(), "a text read directly also reads as a document");
    // Records are compared through their encoded text instead of operator==, so this works for
    // every T. Two records count as equal only if they write identical bytes.
    qx::fuzz::require(encode(direct) == encode(*reference), "direct and document readings give the same record");
  }
  auto product = decode<T>(text);
  qx::fuzz::require(product.has_value() == reference.has_value(), "decode succeeds exactly when the document does");
  if (product) {
    qx::fuzz::require(encode(*product) == encode(*reference), "decode gives the document's record");
  } else {
    // The message is compared verbatim, so changing the wording of an error on only one path
    // breaks this property.
    qx::fuzz::require(product.error().message == reference.error().message, "decode gives the document's error");
  }
}

// Unlike the first check in sameDecode, this comparison is two-way. decodeAnswer and
// decodeAnswerDocument each fill their own out-record from the same body. They must agree on
// success or failure and, when both fail, on the error message.
template <class R>
void sameAnswer(std::string_view body) {
  R direct{}, reference{};
  auto a = qx::jsonrpc::Client::decodeAnswer(body, direct);
  auto b = qx::jsonrpc::Client::decodeAnswerDocument(body, reference);
  qx::fuzz::require(a.has_value() == b.has_value(), "an answer fails exactly when its document does");
  if (a) {
    qx::fuzz::require(encode(direct) == encode(reference), "an answer gives the document's record");
  } else {
    qx::fuzz::require(a.error().message == b.error().message, "an answer gives the document's error");
  }
}

// The list version of sameAnswer: both readers fill their own vector, and on success the two
// vectors are compared as one encoded text, in order.
template <class T>
void sameListAnswer(std::string_view body) {
  std::vector<T> direct, reference;
  auto a = qx::jsonrpc::Client::decodeListAnswer(body, direct);
  auto b = qx::jsonrpc::Client::decodeListAnswerDocument(body, reference);
  qx::fuzz::require(a.has_value() == b.has_value(), "a list answer fails exactly when its document does");
  if (a) {
    qx::fuzz::require(encode(direct) == encode(reference), "a list answer gives the document's records");
  } else {
    qx::fuzz::require(a.error().message == b.error().message, "a list answer gives the document's error");
  }
}

// The same answer read as it arrives, in pieces cut where the input's length
// says, must agree with its document too.
template <class T>
void sameListAnswerInPieces(std::string_view body) {
  // The callback moves each record into got in the order the reader emits it. That order is what
  // gets compared against the document reading.
  std::vector<T> got, reference;
  qx::jsonrpc::ListAnswerReader<T> reader(std::function<void(T&&)>([&](T&& x) { got.push_back(std::move(x)); }));
  // The piece size is 1..13, taken from the body's length. A 30-byte body gives 30 % 13 = 4, so
  // pieces of 5 and six feeds. A 26-byte body gives 0, so bytes are fed one at a time. Different
  // lengths therefore cut at different boundaries.
  const size_t piece = 1 + body.size() % 13;
  // An empty body means feed is never called and finish sees nothing. substr clamps the last
  // piece, so it may be shorter than the others.
  for (size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
  auto a = reader.finish();
  auto b = qx::jsonrpc::Client::decodeListAnswerDocument(body, reference);
  qx::fuzz::require(a.has_value() == b.has_value(), "a list answer in pieces fails exactly when its document does");
  if (a) {
    qx::fuzz::require(encode(got) == encode(reference), "a list answer in pieces gives the document's records");
  } else {
    qx::fuzz::require(a.error().message == b.error().message, "a list answer in pieces gives the document's error");
  }
}

}  // namespace

// Runs every check on each input. The first broken property aborts inside require, so libFuzzer
// keeps the input. Otherwise the function returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sameDecode<Every>(text);
  // A vector target sends top-level JSON arrays through both readings.
  sameDecode<std::vector<Every>>(text);
  sameDecode<nlohmann::json>(text);
  sameDecode<qx::schema::Schema>(text);
  sameDecode<qx::db::Setting>(text);
  sameDecode<qx::db::Project>(text);
  sameDecode<qx::taskrunner::InternalStateResponse>(text);
  sameAnswer<Every>(text);
  sameAnswer<qx::db::Setting>(text);
  sameListAnswer<Every>(text);
  sameListAnswer<qx::schema::Schema>(text);
  sameListAnswerInPieces<Every>(text);
  sameListAnswerInPieces<qx::schema::Schema>(text);
  return 0;
}
