#include "core/redact.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(RedactSecrets, EveryFormOfTheSecret) {
  struct Case {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"as it is, every copy", "key k<y>&\"z\\ and k<y>&\"z\\", "key <REDACTED> and <REDACTED>"},
      {"escaped as our writer does", R"(echo {"secretKey":"k\u003cy\u003e\u0026\"z\\"})",
       R"(echo {"secretKey":"<REDACTED>"})"},
      {"upper-case hex digits", R"("k\u003Cy\u003E\u0026\"z\\")", R"("<REDACTED>")"},
      {"escaped without HTML escapes", R"("k<y>&\"z\\")", R"("<REDACTED>")"},
      {"escaped twice", R"(k\\u003cy\\u003e\\u0026\\\"z\\\\)", "<REDACTED>"},
      {"other text kept", "nothing secret here", "nothing secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.text, {"k<y>&\"z\\", ""}), c.want) << c.name;
  // A secret that holds nothing to escape, and one inside another word.
  EXPECT_EQ(redactSecrets("a hunter2b", {"hunter2"}), "a <REDACTED>b");
  // A line separator as the JSON writers that escape HTML characters write it.
  EXPECT_EQ(redactSecrets(R"(x "a\u2028b" "a\u2029b")", {"a\u2028b", "a\u2029b"}), R"(x "<REDACTED>" "<REDACTED>")");
}

TEST(RedactSecrets, SecretHoldingAnotherGoesWhole) {
  // A ciphertext that contains the password: given in either order, the
  // longer secret is replaced first, so no piece of it is left.
  const std::string text = R"({"password":"pw\"1","ciphertext":"CT-pw\"1-X"})";
  const std::string want = R"({"password":"<REDACTED>","ciphertext":"<REDACTED>"})";
  EXPECT_EQ(redactSecrets(text, std::vector<std::string>{"pw\"1", "CT-pw\"1-X"}), want);
  EXPECT_EQ(redactSecrets(text, std::vector<std::string>{"CT-pw\"1-X", "pw\"1", ""}), want);
}

TEST(RedactURL, HidesOnlyThePassword) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://user:pw@host:8080/rpc", "http://user:xxxxx@host:8080/rpc"},
      {"https://u:p%40ss@host", "https://u:xxxxx@host"},
      {"http://user@host/rpc", "http://user@host/rpc"},
      {"http://host/rpc?x=a:b@c", "http://host/rpc?x=a:b@c"},
      {"http://127.0.0.1:9/rpc", "http://127.0.0.1:9/rpc"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURL(c.in), c.want) << c.in;
}

TEST(RedactURL, PasswordsAsWrittenAndDecoded) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"http://ops:Up%2Fw%40rd%3APr0be@host/rpc", {"Up%2Fw%40rd%3APr0be", "Up/w@rd:Pr0be"}},
      {"http://ops:plain@host/rpc", {"plain"}},
      {"http://ops:bad%zz%4@host", {"bad%zz%4"}},
      {"http://ops@host/rpc", {}},
      {"http://ops:@host/rpc", {}},
      {"http://host/rpc?x=a:b@c", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(urlPasswords(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qx
