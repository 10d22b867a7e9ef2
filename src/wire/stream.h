// Reading a large JSON answer without holding it twice: the elements of one
// list member are handed over one at a time as they are read, each as a small
// document of its own, and dropped by the reader afterwards. The records made
// from them are then the only full copy, beside the text itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace qx::wire {

// Reads the first JSON document of text, as parseFirst does (same UTF-8 and
// depth rules, same errors). When it is an object, the elements of every
// top-level member whose key matches listKey without regard to case and
// whose value is an array go to onElement in order instead of into the
// result, where that member is left as an empty array.
Result<nlohmann::json> parseFirstStreaming(std::string_view text, std::string_view listKey,
                                           const std::function<void(nlohmann::json&&)>& onElement);

// The other half of reading a large answer without holding it: the answer's
// text as it arrives in pieces, with the elements of one list member offered
// one at a time as soon as each is whole. An element the caller takes (read
// into a record already) is dropped from the text kept; the first one it
// does not take, and everything after it, is kept as it came. The list is
// the value of the first top-level member whose key matches listKey without
// regard to case, when that value is an array of objects; nothing else is
// checked here: the text kept is read afterwards as the whole answer would
// be (compact() or expanded()), and every fault shows there.
class ListSplitter {
 public:
  ListSplitter(std::string_view listKey, std::function<bool(std::string_view element)> take)
      : listKey_(listKey), take_(std::move(take)) {}

  void feed(std::string_view piece);
  // The end of the text: an element still open (a cut answer) is kept as
  // it came. Call before compact() or expanded().
  void close();

  // How many elements were taken: always the first ones of the list.
  size_t taken() const { return gaps_.size(); }
  // The text with each element taken replaced by the placeholder 0.
  const std::string& compact() const { return held_; }
  // The text at its full length, every byte and line where it arrived, with
  // each element taken replaced by 0 and white space (its line breaks kept):
  // a document reader meets the same faults at the same places in it.
  std::string expanded() const;

 private:
  enum class Mode : char { Envelope, List, Element, Hold };
  // A taken element's stand-in in expanded(): head, white space (line
  // breaks at newlines) and tail, as long as the element. The tail is the
  // element's own text from its last string or number on: a document reader
  // failing right after the element quotes that much of what it read.
  struct Gap {
    size_t at;      // of the placeholder in held_
    size_t length;  // of the element's text
    std::string head, tail;
    std::vector<size_t> newlines;
  };
  static bool standIn(std::string_view element, Gap& gap);
  void feedEnvelope(std::string_view piece, size_t& i);
  void feedList(std::string_view piece, size_t& i);
  void endElement();

  std::string listKey_;
  std::function<bool(std::string_view)> take_;
  Mode mode_ = Mode::Envelope;
  std::string held_;
  std::string element_;
  std::vector<Gap> gaps_;
  size_t depth_ = 0;
  bool inString_ = false, escape_ = false;
  // The envelope: a key being read at the top level, and what is expected next.
  bool started_ = false, expectKey_ = false, readingKey_ = false, keyRead_ = false, keyEscaped_ = false;
  bool valueNext_ = false, matched_ = false;
  std::string key_;
  // Inside the list: an element (or the end) may come next, rather than a separator.
  bool expectElement_ = false;
};

}  // namespace qx::wire
