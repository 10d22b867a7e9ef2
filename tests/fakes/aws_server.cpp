/*
 * Serves a scripted fake AWS endpoint. The loopback HttpServer hands every request to
 * Impl::handle, which builds an AwsRequest, takes its operation from X-Amz-Target or the form's
 * Action, logs it and asks choose for an answer. choose tries the per-operation scripts, or for
 * requests with no operation the method-and-path scripts; each Script yields its answers in turn
 * and repeats the last. Scripts, log and required signing key share one mutex, since handlers run
 * on server threads while the test registers answers and reads the log. At destruction the server
 * stops first, then untaken answers fail the test.
 */
#include "fakes/aws_server.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "fakes/jsonrpc_server.h"

#include <gtest/gtest.h>

namespace qx::fakes {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // Each char goes through unsigned char before tolower, since passing a negative char value to
  // tolower is undefined; strings of different length never compare equal.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string jsonEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Only a quote or a backslash gets a backslash in front: a"b becomes a\"b; every other byte is
    // copied unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string xmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The Action member of a form body.
std::string formAction(std::string_view body) {
  // Walks the &-separated pairs without URL-decoding: "Action=GetCallerIdentity&Version=x" gives
  // "GetCallerIdentity"; a body with no Action pair gives empty text, so the request counts as
  // having no operation.
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    // 7 is the length of "Action=", so only the value is returned.
    if (pair.starts_with("Action=")) return std::string(pair.substr(7));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return {};
}

struct Script {
  std::vector<AwsAnswer> answers;
  // Counts every take and keeps growing past the end, which is how unusedAnswers tells that the
  // last answer was reached.
  size_t next = 0;

  const AwsAnswer& take() {
    // Clamps to the last answer, so answers A, B give A, B, B, B. Callers must ensure answers is
    // not empty, or size() - 1 wraps around.
    const AwsAnswer& a = answers[std::min(next, answers.size() - 1)];
    ++next;
    return a;
  }
};

}  // namespace

AwsAnswer AwsAnswer::json(std::string body, int status) {
  return AwsAnswer{status, std::move(body), "application/x-amz-json-1.1", {}};
}

AwsAnswer AwsAnswer::xml(std::string body, int status) { return AwsAnswer{status, std::move(body), "text/xml", {}}; }

AwsAnswer AwsAnswer::jsonError(int status, std::string_view type, std::string_view message) {
  return json(R"({"__type":")" + jsonEscape(type) + R"(","message":")" + jsonEscape(message) + R"("})", status);
}

AwsAnswer AwsAnswer::xmlError(int status, std::string_view code, std::string_view message, std::string_view requestId) {
  std::string body = "<ErrorResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><Error><Type>Sender</Type><Code>" +
                     xmlEscape(code) + "</Code><Message>" + xmlEscape(message) + "</Message></Error>";
  // The RequestId element is written only when one is given, matching the default of empty text in
  // the header.
  if (!requestId.empty()) body += "<RequestId>" + xmlEscape(requestId) + "</RequestId>";
  body += "</ErrorResponse>";
  return xml(std::move(body), status);
}

AwsAnswer AwsAnswer::callerIdentity(std::string_view account) {
  return xml(
      "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><GetCallerIdentityResult>"
      "<Arn>arn:aws:iam::" + xmlEscape(account) + ":user/operator</Arn><UserId>AIDAEXAMPLE</UserId><Account>" +
      xmlEscape(account) +
      "</Account></GetCallerIdentityResult><ResponseMetadata><RequestId>identity-request</RequestId>"
      "</ResponseMetadata></GetCallerIdentityResponse>");
}

std::string AwsRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return {};
}

struct AwsServer::Impl {
  // Guards the scripts, the log and signingKeyId, which server threads and the test thread reach
  // at the same time.
  mutable std::mutex mu;
  std::map<std::string, Script> operations;
  std::map<std::pair<std::string, std::string>, Script> paths;
  std::vector<AwsRequest> log;
  std::string signingKeyId;
  // Last, so that it stops (and its connection threads end) before the
  // state above goes away.
  std::unique_ptr<HttpServer> http;

  HttpResponse handle(const HttpRequest& req) {
    AwsRequest r;
    r.method = req.method;
    // Drops the query, so "/creds?x=1" is logged and looked up as "/creds".
    r.path = req.target.substr(0, req.target.find('?'));
    r.body = req.body;
    r.headers = req.headers;
    if (std::string target = r.header("X-Amz-Target"); !target.empty()) {
      // With no "." in the target, rfind gives npos and npos + 1 wraps to 0, so the whole target
      // becomes the operation.
      r.operation = target.substr(target.rfind('.') + 1);
    } else if (r.header("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      r.operation = formAction(r.body);
    }

    // Logging and choosing happen under one lock, so the request number in the answer matches the
    // position of the request in the log.
    std::lock_guard lock(mu);
    log.push_back(r);
    AwsAnswer answer = choose(r);
    // Put first, before the scripted headers; log.size() is counted after the push, so the first
    // request gets "req-1".
    answer.headers.insert(answer.headers.begin(), {"x-amzn-RequestId", "req-" + std::to_string(log.size())});
    // The loopback server writes one Content-Type line; the other headers
    // of the answer follow it on lines of their own.
    std::string head = answer.contentType;
    for (const auto& h : answer.headers) head += "\r\n" + h.name + ": " + h.value;
    return HttpResponse{answer.status, std::move(head), std::move(answer.body)};
  }

  AwsAnswer choose(const AwsRequest& r) {
    // JSON-protocol requests carry X-Amz-Target; form requests do not, so their errors come back
    // as XML.
    bool json = !r.header("X-Amz-Target").empty();
    if (!r.operation.empty()) {
      // The signature check applies only to requests with an operation; path requests such as
      // credential documents are never refused.
      if (!signingKeyId.empty() &&
          !r.header("Authorization").starts_with("AWS4-HMAC-SHA256 Credential=" + signingKeyId + "/")) {
        std::string msg = "request not signed with access key " + signingKeyId;
        return json ? AwsAnswer::jsonError(403, "IncompleteSignature", msg)
                    : AwsAnswer::xmlError(403, "IncompleteSignature", msg);
      }
      auto it = operations.find(r.operation);
      if (it != operations.end() && !it->second.answers.empty()) return it->second.take();
      std::string msg = "no answer registered for " + r.operation;
      return json ? AwsAnswer::jsonError(400, "UnknownOperationException", msg)
                  : AwsAnswer::xmlError(400, "UnknownOperationException", msg);
    }
    auto it = paths.find({r.method, r.path});
    if (it != paths.end() && !it->second.answers.empty()) return it->second.take();
    return AwsAnswer{404, "not found", "text/plain", {}};
  }
};

// The handler holds a raw pointer to Impl, which outlives the server because http is Impl's last
// member and is also reset first in the destructor.
AwsServer::AwsServer() : impl_(std::make_unique<Impl>()) {
  impl_->http = std::make_unique<HttpServer>([impl = impl_.get()](const HttpRequest& req) { return impl->handle(req); });
}

AwsServer::~AwsServer() {
  // Stopping the server first ends its connection threads, so no request can take an answer while
  // the unused ones are counted.
  impl_->http.reset();
  if (!checkUnused_ || ::testing::Test::HasFailure()) return;
  const auto unused = unusedAnswers();
  if (unused.empty()) return;
  std::string names;
  // Joins the names with ", ", for example "RunTask, GET /creds".
  for (const auto& m : unused) names += (names.empty() ? "" : ", ") + m;
  ADD_FAILURE() << "the fake AWS endpoint had answers scripted but never requested for: " << names
                << " (drop them, or call allowUnused() if the test may rightly leave them)";
}

std::vector<std::string> AwsServer::unusedAnswers() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [operation, s] : impl_->operations)
    if (s.next < s.answers.size()) out.push_back(operation);
  for (const auto& [path, s] : impl_->paths)
    if (s.next < s.answers.size()) out.push_back(path.first + " " + path.second);
  return out;
}

void AwsServer::checkUnused() { checkUnused_ = true; }
void AwsServer::allowUnused() { checkUnused_ = false; }

std::string AwsServer::url() const { return impl_->http->baseUrl(); }

void AwsServer::on(std::string operation, std::vector<AwsAnswer> answers) {
  std::lock_guard lock(impl_->mu);
  // Replaces any earlier script for the operation and restarts its count at 0.
  impl_->operations[std::move(operation)] = Script{std::move(answers), 0};
}

void AwsServer::onPath(std::string method, std::string path, std::vector<AwsAnswer> answers) {
  std::lock_guard lock(impl_->mu);
  impl_->paths[{std::move(method), std::move(path)}] = Script{std::move(answers), 0};
}

void AwsServer::requireSignature(std::string accessKeyId) {
  std::lock_guard lock(impl_->mu);
  impl_->signingKeyId = std::move(accessKeyId);
}

std::vector<AwsRequest> AwsServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

}  // namespace qx::fakes
