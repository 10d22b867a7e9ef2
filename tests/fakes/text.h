// Small text helpers the tests of printed output share.
#pragma once

#include <cstddef>
#include <string>

namespace qx::fakes {

// How many times needle occurs in haystack, overlapping occurrences included.
inline size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// An expected drawing written as a raw string that starts on the line after
// its opening R"(: the text without that first newline.
inline std::string drawing(const char* text) { return std::string(text + 1); }

}  // namespace qx::fakes
