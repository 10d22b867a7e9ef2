#include "dal/secrets.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "http/trace.h"

namespace qx {
namespace {

using nlohmann::json;

TEST(Secrets, RequestsCarryCallerCredentials) {
  fakes::JsonRpcServer svc;
  svc.onResult("Secret.Encrypt", json{{"ciphertext", "CT-1"}});
  svc.onResult("Secret.Decrypt", json{{"plaintext", "hunter2"}});
  auto d = fakes::makeDal(svc.url());

  auto ct = dal::EncryptPassword(*d, "hunter2");
  ASSERT_TRUE(ct) << ct.error().message;
  EXPECT_EQ(*ct, "CT-1");
  auto pt = dal::DecryptPassword(*d, "CT-1");
  ASSERT_TRUE(pt) << pt.error().message;
  EXPECT_EQ(*pt, "hunter2");

  EXPECT_EQ(svc.requests("Secret.Encrypt").at(0).params, json::parse(R"({
    "accessKey": "AKIDTEST", "secretKey": "test-secret-key", "sessionToken": "test-session-token",
    "context": null, "plaintext": "hunter2", "ciphertext": "", "masterKey": "rttoc/ndujdqzkv-ygw"})"));
  EXPECT_EQ(svc.requests("Secret.Decrypt").at(0).params, json::parse(R"({
    "accessKey": "AKIDTEST", "secretKey": "test-secret-key", "sessionToken": "test-session-token",
    "context": null, "ciphertext": "CT-1", "plaintext": ""})"));
}

// No secret of the request reaches an error text, whether the failure is the
// credential chain's or the service's.
TEST(Secrets, ErrorsCarryNoSecrets) {
  const std::string secrets[] = {"hunter2", "CT-1", "test-secret-key", "test-session-token"};
  auto expectClean = [&](const std::string& message) {
    for (const auto& s : secrets) EXPECT_EQ(message.find(s), std::string::npos) << message;
  };

  {
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // ready to answer, and never asked: what the block checks
    svc.onResult("Secret.Encrypt", json{{"ciphertext", "x"}});
    svc.onResult("Secret.Decrypt", json{{"plaintext", "x"}});
    auto d = fakes::makeDal(svc.url(), "http://127.0.0.1:9", /*withCredentials=*/false);
    auto e = dal::EncryptPassword(*d, "hunter2");
    auto p = dal::DecryptPassword(*d, "CT-1");
    ASSERT_FALSE(e);
    ASSERT_FALSE(p);
    EXPECT_EQ(e.error().message, "NoCredentialProviders: no valid providers in chain");
    EXPECT_EQ(p.error().message, e.error().message);
    EXPECT_EQ(svc.requests().size(), 0u);  // the service is never asked
  }
  {
    // A service that echoes what it was sent.
    fakes::JsonRpcServer svc;
    auto echo = [](const fakes::Request& r) { return fakes::Answer::error("refused " + r.params.dump()); };
    svc.onHandler("Secret.Encrypt", echo);
    svc.onHandler("Secret.Decrypt", echo);
    auto d = fakes::makeDal(svc.url());
    auto e = dal::EncryptPassword(*d, "hunter2");
    auto p = dal::DecryptPassword(*d, "CT-1");
    ASSERT_FALSE(e);
    ASSERT_FALSE(p);
    expectClean(e.error().message);
    expectClean(p.error().message);
    EXPECT_NE(e.error().message.find("refused"), std::string::npos);
    EXPECT_NE(e.error().message.find("AKIDTEST"), std::string::npos);  // the key ID is no secret
  }
  {
    // A service that echoes the raw request body: there the password stands
    // JSON-escaped (<, > and & as \u003c, \u003e, \u0026; " as \").
    fakes::JsonRpcServer svc;
    svc.onHandler("Secret.Encrypt", [](const fakes::Request& r) { return fakes::Answer::error("bad body " + r.body); });
    auto d = fakes::makeDal(svc.url());
    const std::string password = "a<b>&\"c\\d";
    auto e = dal::EncryptPassword(*d, password);
    ASSERT_FALSE(e);
    const std::string& m = e.error().message;
    for (const char* form : {"a<b>", "a\\u003cb\\u003e\\u0026\\\"c\\\\d", "\\u003cb", "test-secret-key"})
      EXPECT_EQ(m.find(form), std::string::npos) << form << " in " << m;
    EXPECT_NE(m.find("\"plaintext\":\"<REDACTED>\""), std::string::npos) << m;
  }
}

// A service that refuses "Secret.Encrypt" and echoes the password and the
// secret key it was given, every character of them \u-escaped (and "/" as
// "\/"): neither the error line nor the wire trace of that exchange shows
// them.
TEST(Secrets, AnEscapedEchoIsHiddenInTheTraceToo) {
  auto spell = [](std::string_view s) {
    std::string out;
    for (char c : s) out += c == '/' ? std::string("\\/") : fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    return out;
  };
  const std::string password = "pass/w0rd:9";
  std::string answer;
  fakes::JsonRpcServer svc;
  svc.onHandler("Secret.Encrypt", [&](const fakes::Request& r) {
    answer = R"({"result":null,"error":"refused )" + spell(r.params.value("plaintext", "")) + " with key " +
             spell(r.params.value("secretKey", "")) + R"(","id":1})";
    return fakes::Answer::raw(200, answer);
  });
  auto d = fakes::makeDal(svc.url());
  auto e = dal::EncryptPassword(*d, password);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "refused <REDACTED> with key <REDACTED>");

  http::Request sent;
  sent.url = svc.url();
  sent.body = svc.requests("Secret.Encrypt").at(0).body;
  http::Response got;
  got.status = 200;
  got.body = answer;
  const std::string block = http::formatExchange(sent, got, std::chrono::milliseconds(1));
  EXPECT_NE(block.find(R"("params":"<hidden>")"), std::string::npos) << block;
  EXPECT_NE(block.find(R"("error":"refused <REDACTED> with key <REDACTED>")"), std::string::npos) << block;
  for (const std::string& secret : {password, std::string("test-secret-key")})
    for (const std::string& form : {secret, spell(secret)}) EXPECT_EQ(block.find(form), std::string::npos) << block;
}

}  // namespace
}  // namespace qx
