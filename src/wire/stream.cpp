#include "wire/stream.h"

#include <memory>
#include <optional>

#include "core/strings.h"
#include "wire/codec.h"
#include "wire/json.h"

namespace qx::wire {
namespace {

using json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

// Builds the document with the DOM reader, except inside the streamed list,
// where each element is built by a reader of its own and handed over when it
// is complete.
class StreamingSax {
 public:
  StreamingSax(json& root, std::string_view listKey, const std::function<void(json&&)>& onElement)
      : dom_(root, true), listKey_(listKey), onElement_(onElement) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() { return value([](DomParser& p) { return p.null(); }); }
  bool boolean(bool v) { return value([v](DomParser& p) { return p.boolean(v); }); }
  bool number_integer(json::number_integer_t v) { return value([v](DomParser& p) { return p.number_integer(v); }); }
  bool number_unsigned(json::number_unsigned_t v) {
    return value([v](DomParser& p) { return p.number_unsigned(v); });
  }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value([v, &s](DomParser& p) { return p.number_float(v, s); });
  }
  bool string(json::string_t& v) { return value([&v](DomParser& p) { return p.string(v); }); }
  bool binary(json::binary_t& v) { return value([&v](DomParser& p) { return p.binary(v); }); }

  bool start_object(std::size_t n) {
    return open([n](DomParser& p) { return p.start_object(n); });
  }
  bool start_array(std::size_t n) {
    const bool startsList = depth_ == 1 && matchedKey_ && !inList_;
    if (!open([n](DomParser& p) { return p.start_array(n); })) return false;
    if (startsList) inList_ = true;
    return true;
  }
  bool key(json::string_t& k) {
    if (depth_ == 1 && !inList_) matchedKey_ = equalFold(k, listKey_);
    return target().key(k);
  }
  bool end_object() { return close([](DomParser& p) { return p.end_object(); }); }
  bool end_array() {
    if (inList_ && depth_ == 2) {
      // The list ends: the document keeps it as an empty array.
      inList_ = false;
      matchedKey_ = false;
      --depth_;
      return dom_.end_array();
    }
    return close([](DomParser& p) { return p.end_array(); });
  }

  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) {
    return dom_.parse_error(pos, token, ex);  // throws, as the plain reader does
  }

 private:
  // The reader the next event belongs to.
  DomParser& target() { return element_ ? *element_ : dom_; }

  // A value directly in the list is an element by itself.
  template <class F>
  bool value(F f) {
    if (inList_ && depth_ == 2) {
      json item;
      DomParser one(item, true);
      if (!f(one)) return false;
      onElement_(std::move(item));
      return true;
    }
    if (depth_ == 1) matchedKey_ = false;
    return f(target());
  }

  template <class F>
  bool open(F f) {
    if (++depth_ > kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    if (inList_ && depth_ == 3) {
      item_ = json();
      element_ = std::make_unique<DomParser>(item_, true);
    }
    return f(target());
  }

  template <class F>
  bool close(F f) {
    if (!f(target())) return false;
    --depth_;
    if (inList_ && depth_ == 2) {
      element_.reset();
      onElement_(std::move(item_));
      item_ = json();
    }
    if (depth_ == 1 && !inList_) matchedKey_ = false;
    return true;
  }

  DomParser dom_;
  std::string_view listKey_;
  const std::function<void(json&&)>& onElement_;
  std::unique_ptr<DomParser> element_;
  json item_;
  size_t depth_ = 0;
  bool matchedKey_ = false;  // the last key at the top level names the list
  bool inList_ = false;
  bool tooDeep_ = false;
};

}  // namespace

Result<json> parseFirstStreaming(std::string_view text, std::string_view listKey,
                                 const std::function<void(json&&)>& onElement) {
  std::string storage;
  text = toValidUTF8(text, storage);
  json root;
  StreamingSax sax(root, listKey, onElement);
  try {
    json::sax_parse(text, &sax, json::input_format_t::json, false);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return fail(std::string(what));
  }
  if (sax.tooDeep()) return fail("exceeded max depth");
  return root;
}

}  // namespace qx::wire

namespace qx::wire {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// What a byte inside a JSON string was, after stepping the string's state
// over it: the byte after a backslash, a backslash, the closing quote (the
// string has ended), or any other byte of the text.
enum class StringByte { Escaped, Backslash, Quote, Plain };

StringByte stepString(char c, bool& inString, bool& escape) {
  if (escape) {
    escape = false;
    return StringByte::Escaped;
  }
  if (c == '\\') {
    escape = true;
    return StringByte::Backslash;
  }
  if (c == '"') {
    inString = false;
    return StringByte::Quote;
  }
  return StringByte::Plain;
}

}  // namespace

void ListSplitter::feed(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size()) {
    switch (mode_) {
      case Mode::Hold:
        held_.append(piece.substr(i));
        return;
      case Mode::Envelope: feedEnvelope(piece, i); break;
      case Mode::List: feedList(piece, i); break;
      case Mode::Element: {
        // Only brackets and strings matter until the element's own closing bracket.
        const size_t start = i;
        bool whole = false;
        for (; i < piece.size(); ++i) {
          const char c = piece[i];
          if (inString_) {
            stepString(c, inString_, escape_);
          } else if (c == '"') {
            inString_ = true;
          } else if (c == '{' || c == '[') {
            ++depth_;
          } else if ((c == '}' || c == ']') && --depth_ == 0) {
            ++i;
            whole = true;
            break;
          }
        }
        element_.append(piece.substr(start, i - start));
        if (whole) endElement();
        break;
      }
    }
  }
}

void ListSplitter::feedEnvelope(std::string_view piece, size_t& i) {
  const size_t start = i;
  auto hold = [&] {
    held_.append(piece.substr(start, i - start));
    mode_ = Mode::Hold;
  };
  for (; i < piece.size(); ++i) {
    const char c = piece[i];
    if (inString_) {
      switch (stepString(c, inString_, escape_)) {
        case StringByte::Backslash: keyEscaped_ = keyEscaped_ || readingKey_; break;
        case StringByte::Quote:
          if (readingKey_) {
            readingKey_ = false;
            keyRead_ = true;
          }
          break;
        case StringByte::Plain:
          if (readingKey_) key_ += c;
          break;
        case StringByte::Escaped: break;
      }
      continue;
    }
    if (isSpace(c)) continue;
    if (!started_) {
      // Only an object has members.
      if (c != '{') return hold();
      started_ = true;
      depth_ = 1;
      expectKey_ = true;
      continue;
    }
    if (depth_ == 0) return hold();  // after the document
    if (depth_ == 1 && valueNext_) {
      valueNext_ = false;
      if (matched_) {
        if (c != '[') return hold();
        ++i;
        held_.append(piece.substr(start, i - start));
        mode_ = Mode::List;
        expectElement_ = true;
        return;
      }
    }
    switch (c) {
      case '"':
        inString_ = true;
        if (depth_ == 1 && expectKey_) {
          readingKey_ = true;
          keyEscaped_ = false;
          key_.clear();
        }
        break;
      case ':':
        if (depth_ == 1 && keyRead_) {
          keyRead_ = false;
          expectKey_ = false;
          valueNext_ = true;
          // A key written with escapes may match once read; the readers
          // then stream a list this one did not take apart.
          if (keyEscaped_) return hold();
          matched_ = equalFold(key_, listKey_);
        }
        break;
      case ',':
        if (depth_ == 1) expectKey_ = true;
        break;
      case '{':
      case '[': ++depth_; break;
      case '}':
      case ']':
        if (depth_ > 0) --depth_;
        break;
      default: break;
    }
  }
  held_.append(piece.substr(start));
}

void ListSplitter::feedList(std::string_view piece, size_t& i) {
  const size_t start = i;
  for (; i < piece.size(); ++i) {
    const char c = piece[i];
    if (isSpace(c)) continue;
    if (expectElement_ && c == '{') {
      held_.append(piece.substr(start, i - start));
      mode_ = Mode::Element;
      depth_ = 0;
      inString_ = escape_ = false;
      return;
    }
    if (!expectElement_ && c == ',') {
      expectElement_ = true;
      continue;
    }
    // The list's end, or anything this does not take apart: the rest is kept.
    held_.append(piece.substr(start, i - start));
    mode_ = Mode::Hold;
    return;
  }
  held_.append(piece.substr(start));
}

// Finds the element's last string or number and the containers open there,
// and makes the shortest text that opens the same containers and leaves a
// reader expecting that token as the element did.
bool ListSplitter::standIn(std::string_view e, Gap& gap) {
  std::string open, tailOpen;  // '{' or '[' per open container
  char before = 0, tailBefore = 0;  // the structural byte before a token
  size_t tail = std::string_view::npos;
  std::vector<size_t> newlines;
  for (size_t i = 0; i < e.size();) {
    const char c = e[i];
    if (c == '"' || c == '-' || (c >= '0' && c <= '9')) {
      tail = i;
      tailOpen = open;
      tailBefore = before;
      if (c == '"') {
        for (++i; i < e.size() && e[i] != '"'; ++i)
          if (e[i] == '\\') ++i;
        ++i;
      } else {
        while (i < e.size() && std::string_view("+-.eE0123456789").find(e[i]) != std::string_view::npos) ++i;
      }
      before = 0;
      continue;
    }
    if (c == '{' || c == '[') open += c;
    if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
    if (c == '{' || c == '[' || c == ',' || c == ':') before = c;
    ++i;
  }
  gap.length = e.size();
  if (tail == std::string_view::npos) {  // "{}": its own stand-in
    gap.head = e;
    return true;
  }
  std::string head;
  for (size_t k = 0; k < tailOpen.size(); ++k) {
    head += tailOpen[k];
    if (k + 1 < tailOpen.size() && tailOpen[k] == '{') head += "\"\":";
  }
  if (tailOpen.empty()) return false;
  if (tailOpen.back() == '{') {
    if (tailBefore == ':') head += "\"\":";
    if (tailBefore == ',') head += "\"\":0,";
  } else if (tailBefore == ',') {
    head += "0,";
  }
  // The line breaks before the tail: as many, the last one where it was.
  newlines.clear();
  for (size_t i = 0; i < tail; ++i)
    if (e[i] == '\n') newlines.push_back(i);
  if (head.size() > tail) return false;
  if (!newlines.empty()) {
    const size_t last = newlines.back();
    if (last < head.size() || newlines.size() - 1 > last - head.size()) return false;
    for (size_t k = 0; k + 1 < newlines.size(); ++k) newlines[k] = head.size() + k;
  }
  gap.head = std::move(head);
  gap.tail = std::string(e.substr(tail));
  gap.newlines = std::move(newlines);
  return true;
}

void ListSplitter::endElement() {
  Gap gap{held_.size(), 0, {}, {}, {}};
  if (standIn(element_, gap) && take_(element_)) {
    gaps_.push_back(std::move(gap));
    held_ += '0';
    mode_ = Mode::List;
    expectElement_ = false;
  } else {
    held_ += element_;
    mode_ = Mode::Hold;
  }
  element_.clear();
}

void ListSplitter::close() {
  held_ += element_;
  element_.clear();
  mode_ = Mode::Hold;
}

std::string ListSplitter::expanded() const {
  std::string out;
  size_t from = 0;
  for (const Gap& g : gaps_) {
    out.append(held_, from, g.at - from);
    const size_t begin = out.size();
    out += g.head;
    out.append(g.length - g.head.size() - g.tail.size(), ' ');
    for (size_t at : g.newlines) out[begin + at] = '\n';
    out += g.tail;
    from = g.at + 1;
  }
  out.append(held_, from);
  return out;
}

}  // namespace qx::wire
