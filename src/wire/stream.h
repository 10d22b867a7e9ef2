// Reading a large JSON answer without holding it twice: the elements of one
// list member are handed over one at a time as they are read, each as a small
// document of its own, and dropped by the reader afterwards. The records made
// from them are then the only full copy, beside the text itself.
#pragma once

#include <functional>
#include <string_view>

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

}  // namespace qx::wire
