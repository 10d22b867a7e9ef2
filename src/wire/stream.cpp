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
