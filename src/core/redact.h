// Keeping secrets out of error texts. A service that echoes its input, or an
// error that names the address it failed on, would otherwise carry a
// password, a secret key or a token to the operator's screen and logs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Every copy of each (non-empty) secret in text replaced by "<REDACTED>":
// the secret as it is, and the forms JSON writers give it inside a string
// literal, once or twice escaped (\u003c for <, \" for ", \\ for \, \n, ...,
// with lower- or upper-case hex digits), since services echo request bodies.
std::string redactSecrets(std::string text, std::initializer_list<std::string_view> secrets);
std::string redactSecrets(std::string text, const std::vector<std::string>& secrets);

// The URL with the password of its user information replaced, as
// "scheme://user:xxxxx@host/path"; a URL without one is returned unchanged.
std::string redactURL(std::string_view url);

// The password of the URL's user information in both the spellings it
// travels in: as written ("Up%2Fw%40rd") and percent-decoded ("Up/w@rd"),
// the second left out when it is the same. Empty when the URL has none.
std::vector<std::string> urlPasswords(std::string_view url);

}  // namespace qx
