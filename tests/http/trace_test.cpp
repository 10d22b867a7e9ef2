#include "http/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::http {
namespace {

using namespace std::chrono_literals;

Request post(std::string body, std::vector<Header> headers = {}) {
  Request r;
  r.url = "http://127.0.0.1:9/rpc";
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

Result<Response> answer(long status, std::string body, std::vector<Header> headers = {}) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(Trace, BlockShowsBothDirections) {
  const std::string block =
      formatExchange(post(R"({"method":"Database.GetOne","params":[{"id":"w1"}],"id":1})", {{"Content-Type", "application/json"}}),
                     answer(200, "{\"result\":{\"id\":\"w1\"}}\n{\"x\":1}", {{"Content-Length", "20"}}), 1500us);
  EXPECT_EQ(block,
            ">>> POST http://127.0.0.1:9/rpc\n"
            "> Content-Type: application/json\n"
            ">\n"
            "> {\"method\":\"Database.GetOne\",\"params\":[{\"id\":\"w1\"}],\"id\":1}\n"
            "<<< 200 OK after 1.5 ms\n"
            "< Content-Length: 20\n"
            "<\n"
            "< {\"result\":{\"id\":\"w1\"}}\n"
            "< {\"x\":1}\n"
            "\n");
  const std::string failed = formatExchange(post(""), fail("post \"http://127.0.0.1:9/rpc\": Connection refused"), 2ms);
  EXPECT_NE(failed.find("<<< failed after 2.0 ms: post \"http://127.0.0.1:9/rpc\": Connection refused\n"),
            std::string::npos)
      << failed;
}

// An AWS block names the action on its first line, so an operator finds the
// call among a run's blocks; a JSON-RPC block names none (its method is in
// the body).
TEST(Trace, FirstLineNamesTheAwsAction) {
  const std::string form = "application/x-www-form-urlencoded; charset=utf-8";
  Request query;
  query.method = "GET";
  query.url = "http://127.0.0.1:9/?Version=2016-11-15&Action=DescribeInstances#top";
  struct Case {
    const char* what;
    Request request;
    std::string firstLine;
  } cases[] = {
      {"X-Amz-Target", post("{}", {{"x-amz-target", "DynamoDB_20120810.Query"}}),
       ">>> POST http://127.0.0.1:9/rpc (DynamoDB_20120810.Query)\n"},
      {"form Action", post("Version=2011-06-15&Action=GetCallerIdentity", {{"Content-Type", form}}),
       ">>> POST http://127.0.0.1:9/rpc (GetCallerIdentity)\n"},
      {"query Action", query, ">>> GET http://127.0.0.1:9/?Version=2016-11-15&Action=DescribeInstances#top (DescribeInstances)\n"},
      {"JSON-RPC", post(R"({"method":"Action=x","params":[{}],"id":1})", {{"Content-Type", "application/json"}}),
       ">>> POST http://127.0.0.1:9/rpc\n"},
      {"form without Action", post("Actions=x&NotAction=y", {{"Content-Type", form}}), ">>> POST http://127.0.0.1:9/rpc\n"},
  };
  for (const auto& c : cases) {
    const std::string block = formatExchange(c.request, answer(200, ""), 1ms);
    EXPECT_EQ(block.substr(0, block.find('\n') + 1), c.firstLine) << c.what;
  }
}

TEST(Trace, SecretNames) {
  for (const char* name : {"password", "Password", "dbPasswd", "PWD", "clientSecret", "sessionToken", "ciphertext",
                           "PlainText", "private key", "private_key", "privateKey", "PRIVATE-KEY", "X-Amz-Security-Token"})
    EXPECT_TRUE(secretName(name)) << name;
  for (const char* name : {"username", "accessKey", "passage", "tokn", "key", "private", "Content-Type", "id"})
    EXPECT_FALSE(secretName(name)) << name;
}

TEST(Trace, HidesCredentialHeaders) {
  Request r = post("", {{"Authorization", "AWS4-HMAC-SHA256 Credential=AKID/20240101/us-east-1/sts/aws4_request, Signature=feedbeef"},
                        {"X-Amz-Security-Token", "tok-header-1"},
                        {"Cookie", "session=cookie-value-1"},
                        {"X-Amz-Date", "20240101T000000Z"}});
  r.auth = BasicAuth{"write-key-1234", ""};
  const std::string block =
      formatExchange(r, answer(401, "bad key write-key-1234", {{"Set-Cookie", "sid=set-cookie-1"}}), 1ms);
  for (const char* secret : {"feedbeef", "tok-header-1", "cookie-value-1", "write-key-1234", "set-cookie-1"})
    EXPECT_EQ(block.find(secret), std::string::npos) << secret << "\n" << block;
  EXPECT_NE(block.find("> Authorization: <hidden>\n"), std::string::npos) << block;
  EXPECT_NE(block.find("> Authorization: Basic <hidden>\n"), std::string::npos) << block;
  EXPECT_NE(block.find("> X-Amz-Date: 20240101T000000Z\n"), std::string::npos) << block;
  EXPECT_NE(block.find("< bad key <REDACTED>\n"), std::string::npos) << block;
}

// A secret member's value is hidden where it stands and in every later
// copy: as it is, JSON-escaped, in another exchange.
TEST(Trace, HidesSecretMembersAndTheirEchoes) {
  const std::string secret = "pa\"ss<w>rd\\1";
  const std::string escaped = R"(pa\"ss\u003cw\u003erd\\1)";
  const std::string block = formatExchange(
      post(R"({"method":"DatabaseSetting.Update","params":[{"settings":{"Password":")" + escaped +
           R"(","private_key":{"k":["a1b2c3d4",12345678]},"user":"bob"}}],"id":2})"),
      answer(500, R"({"error":"rejected )" + escaped + R"( and a1b2c3d4","id":2})"), 1ms);
  EXPECT_EQ(block.find("ss\\u003cw"), std::string::npos) << block;
  EXPECT_EQ(block.find("a1b2c3d4"), std::string::npos) << block;
  EXPECT_EQ(block.find("12345678"), std::string::npos) << block;
  EXPECT_NE(block.find(R"("Password":"<hidden>","private_key":"<hidden>","user":"bob")"), std::string::npos) << block;
  EXPECT_NE(block.find(R"({"error":"rejected <REDACTED> and <REDACTED>","id":2})"), std::string::npos) << block;

  // Remembered: a later exchange that shows it unescaped or escaped twice.
  const std::string later = formatExchange(post("echo " + secret), answer(200, R"(x pa\\\"ss\\u003cw\\u003erd\\\\1)"), 1ms);
  EXPECT_EQ(later.find("ss<w>"), std::string::npos) << later;
  EXPECT_NE(later.find("< x <REDACTED>\n"), std::string::npos) << later;
  EXPECT_NE(later.find("> echo <REDACTED>\n"), std::string::npos) << later;
}

// A sender marks, for its JSON-RPC methods, members hidden whole whatever
// they are called (the secrets client marks its calls so).
TEST(Trace, MarksOfJsonRpcMethods) {
  traceMarksForMethod("Secret.Encrypt", {.requestMember = "params"});
  traceMarksForMethod("Secret.Decrypt", {.answerMember = "result"});
  const std::string encrypt = formatExchange(
      post(R"({"method":"Secret.Encrypt","params":[{"accessKey":"AKIDENC","masterKey":"alias/k","plaintext":"hunter22"}],"id":3})"),
      answer(200, R"({"result":{"ciphertext":"CIPHER-1"},"error":null,"id":3})"), 1ms);
  EXPECT_NE(encrypt.find(R"({"method":"Secret.Encrypt","params":"<hidden>","id":3})"), std::string::npos) << encrypt;
  EXPECT_NE(encrypt.find(R"({"result":{"ciphertext":"<hidden>"},"error":null,"id":3})"), std::string::npos) << encrypt;

  const std::string decrypt = formatExchange(
      post(R"({"method":"Secret.Decrypt","params":[{"accessKey":"AKIDDEC","ciphertext":"CIPHER-2"}],"id":4})"),
      answer(200, R"({"result":{"answer":"s3cr3t-pw"},"error":null,"id":4})"), 1ms);
  EXPECT_NE(decrypt.find(R"("params":[{"accessKey":"AKIDDEC","ciphertext":"<hidden>"}])"), std::string::npos) << decrypt;
  EXPECT_NE(decrypt.find(R"({"result":"<hidden>","error":null,"id":4})"), std::string::npos) << decrypt;
  // Other methods' results are shown.
  const std::string other = formatExchange(post(R"({"method":"Secret.Other","params":[{"a":"visible-1"}],"id":5})"),
                                           answer(200, R"({"result":"visible-2"})"), 1ms);
  EXPECT_NE(other.find("visible-1"), std::string::npos);
  EXPECT_NE(other.find("visible-2"), std::string::npos);
  // What was hidden stays hidden later.
  const std::string echo = formatExchange(post("hunter22 CIPHER-1 s3cr3t-pw CIPHER-2"), answer(204, ""), 1ms);
  EXPECT_NE(echo.find("> <REDACTED> <REDACTED> <REDACTED> <REDACTED>\n"), std::string::npos) << echo;
}

// What the sender marks on the request: an answer not shown (S3 object
// content), or not shown and remembered (an instance-metadata token).
TEST(Trace, MarkedAnswersAndXmlSecrets) {
  Request get;
  get.method = "GET";
  get.url = "http://127.0.0.1:9/bucket/warehouses/bqcli";
  get.headers = {{"Authorization", "AWS4-HMAC-SHA256 Credential=AKID/20240101/us-west-2/s3/aws4_request, Signature=ab"}};
  get.trace.answerNote = "S3 object content";
  const std::string object = formatExchange(get, answer(200, "{\"type\":\"service_account\",\"x\":\"object-content\"}"), 1ms);
  EXPECT_EQ(object.find("object-content"), std::string::npos) << object;
  EXPECT_NE(object.find("< [S3 object content not shown: 47 bytes]\n"), std::string::npos) << object;
  // An S3 error is an answer of the service, and shown.
  EXPECT_NE(formatExchange(get, answer(404, "<Error><Code>NoSuchKey</Code></Error>"), 1ms).find("NoSuchKey"),
            std::string::npos);

  Request token;
  token.method = "PUT";
  token.url = "http://127.0.0.1:9/latest/api/token";
  token.trace = {.answerNote = "instance metadata token", .answerSecret = true};
  const std::string imds = formatExchange(token, answer(200, "imds-token-value"), 1ms);
  EXPECT_NE(imds.find("< [instance metadata token not shown: 16 bytes]\n"), std::string::npos) << imds;
  const std::string echoed = formatExchange(post("{\"t\":\"imds-token-value\"}"), answer(204, ""), 1ms);
  EXPECT_EQ(echoed.find("imds-token-value"), std::string::npos) << echoed;

  const std::string sts = formatExchange(
      post("Action=AssumeRole"),
      answer(200, "<R><Credentials><AccessKeyId>AKIDX</AccessKeyId><SecretAccessKey>xml-secret-1</SecretAccessKey>"
                  "<SessionToken>xml-token-1</SessionToken></Credentials></R>"),
      1ms);
  EXPECT_NE(sts.find("<AccessKeyId>AKIDX</AccessKeyId><SecretAccessKey><hidden></SecretAccessKey>"
                     "<SessionToken><hidden></SessionToken>"),
            std::string::npos)
      << sts;

  Request withPassword = post("");
  withPassword.url = "http://user:url-pass-1@127.0.0.1:9/rpc?X-Amz-Signature=sig-1&a=b";
  const std::string url = formatExchange(withPassword, answer(200, "url-pass-1"), 1ms);
  EXPECT_NE(url.find(">>> POST http://user:xxxxx@127.0.0.1:9/rpc?X-Amz-Signature=<hidden>&a=b\n"), std::string::npos) << url;
  EXPECT_EQ(url.find("url-pass-1"), std::string::npos) << url;
}

TEST(Trace, UnsafeAndHugeBodies) {
  const std::string block = formatExchange(post("\x1b]0;title\x07 ok\r\n\xff\xc3( \xc2\x9b"), answer(200, ""), 1ms);
  EXPECT_NE(block.find("> ^[]0;title^G ok^M\n> M-^?M-C( M-^[\n"), std::string::npos) << block;

  // A body cut short inside a secret value still hides it.
  const std::string cutShort = formatExchange(post(R"({"a":[{"token":"abcdefgh)"), answer(200, ""), 1ms);
  EXPECT_NE(cutShort.find(R"(> {"a":[{"token":"<hidden>")"), std::string::npos) << cutShort;
  // Nesting deeper than any stack.
  EXPECT_NE(formatExchange(post(std::string(1 << 20, '[')), answer(200, ""), 1ms).find("[body cut"), std::string::npos);

  // The largest answer the client accepts: the block holds only its first part.
  const size_t big = size_t{256} << 20;
  std::string body(big, 'a');
  body.replace(big - 6, 6, "TAILxx");
  const std::string huge = formatExchange(post(""), answer(200, std::move(body)), 1ms);
  EXPECT_LT(huge.size(), 2 * kTraceBodyLimit);
  EXPECT_EQ(huge.find("TAIL"), std::string::npos);
  EXPECT_NE(huge.find("< [body cut after 65536 bytes: " + std::to_string(big - kTraceBodyLimit) + " more not shown, " +
                      std::to_string(big) + " in all]\n"),
            std::string::npos);
}

// Known secrets are found in the decoded value of every JSON string, however
// it is escaped; and a body is JSON after a byte order mark and white space.
TEST(Trace, SecretsInAnyJsonSpelling) {
  const std::string block = formatExchange(
      post(R"({"method":"Svc.Put","params":[{"password":"Pl@in/Text:9<x>"}],"id":1})"),
      answer(400, R"({"error":"refused Pl\u0040in\/Text\u003a9\u003Cx\u003e as given","id":1})"), 1ms);
  EXPECT_NE(block.find(R"({"error":"refused <REDACTED> as given","id":1})"), std::string::npos) << block;
  for (const char* spelling : {"Pl\\u0040in", "in\\/Text"}) EXPECT_EQ(block.find(spelling), std::string::npos) << block;

  // A JSON text echoed inside a string: escaped twice, in an odd way.
  const std::string twice = formatExchange(
      post("x"), answer(500, R"({"error":"bad body {\"pw\":\"Pl\\u0040in\\/Text:9<x>\"}"})"), 1ms);
  EXPECT_EQ(twice.find("Text:9"), std::string::npos) << twice;
  EXPECT_NE(twice.find("<REDACTED>"), std::string::npos) << twice;

  for (const char* lead : {"\xEF\xBB\xBF", "\xEF\xBB\xBF \r\n", " \n"}) {
    SCOPED_TRACE(lead);
    const std::string bom = formatExchange(
        post("x"), answer(200, std::string(lead) + R"({"result":{"password":"bom-pass-1","ciphertext":"bom-ct-2"}})"), 1ms);
    EXPECT_EQ(bom.find("bom-pass-1"), std::string::npos) << bom;
    EXPECT_EQ(bom.find("bom-ct-2"), std::string::npos) << bom;
    EXPECT_NE(bom.find(R"({"result":{"password":"<hidden>","ciphertext":"<hidden>"}})"), std::string::npos) << bom;
  }
}

// A password in the address is hidden as written and percent-decoded.
TEST(Trace, AddressPasswordInBothSpellings) {
  Request r = post(R"({"method":"Svc.Get","params":[{}],"id":1})");
  r.url = "http://ops:Up%2Fw%40rd%3APr0be@127.0.0.1:9/rpc";
  const std::string block =
      formatExchange(r, answer(401, R"j({"error":"bad password Up/w@rd:Pr0be (Up%2Fw%40rd%3APr0be)"})j"), 1ms);
  EXPECT_NE(block.find(">>> POST http://ops:xxxxx@127.0.0.1:9/rpc\n"), std::string::npos) << block;
  EXPECT_NE(block.find(R"j({"error":"bad password <REDACTED> (<REDACTED>)"})j"), std::string::npos) << block;
}

}  // namespace
}  // namespace qx::http
