// The parts of an http(s) URL that request signing needs.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace qx::aws {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // the Host header value: host and a non-default port
  std::string path;    // as written, "/" when empty
  std::string query;   // as written, without "?"
};

// Fails on anything but an absolute http or https URL with a host. User
// information before "@" is dropped; the error texts do not repeat the URL,
// which may carry it.
Result<Url> parseUrl(std::string_view url);

}  // namespace qx::aws
