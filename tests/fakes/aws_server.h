// A fake AWS endpoint on 127.0.0.1 for tests (the shared loopback HttpServer
// of jsonrpc_server.h: an ephemeral port, threads of its own). It answers STS
// and ECS calls (and other JSON or query operations) from registered answers,
// serves plain paths such as the container-credentials and instance-metadata
// documents, and logs every request. Point AWS_ENDPOINT_URL (or
// AWS_ENDPOINT_URL_<SERVICE>) at url() in the environment given to the
// session.
//
//   fakes::AwsServer aws;
//   aws.on("RunTask", fakes::AwsAnswer::json(R"({"tasks":[{"taskArn":"arn:..."}]})"));
//   aws.on("GetCallerIdentity", fakes::AwsAnswer::callerIdentity("123456789012"));
//   ... run the code under test ...
//   aws.requests()[0].body
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"

namespace qx::fakes {

struct AwsAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/x-amz-json-1.1";
  std::vector<http::Header> headers;  // sent besides Content-Type

  static AwsAnswer json(std::string body, int status = 200);
  static AwsAnswer xml(std::string body, int status = 200);
  // {"__type":"<type>","message":"<message>"} with the status.
  static AwsAnswer jsonError(int status, std::string_view type, std::string_view message);
  // <ErrorResponse><Error><Code/><Message/></Error><RequestId/></ErrorResponse>
  static AwsAnswer xmlError(int status, std::string_view code, std::string_view message,
                            std::string_view requestId = "");
  // A GetCallerIdentity answer naming the account.
  static AwsAnswer callerIdentity(std::string_view account);
};

struct AwsRequest {
  std::string method;
  std::string path;  // without the query
  std::vector<http::Header> headers;
  std::string body;
  // The operation: the X-Amz-Target after its last ".", or the form's Action.
  std::string operation;

  // The first header of that name (any case), or empty text.
  std::string header(std::string_view name) const;
};

class AwsServer {
 public:
  AwsServer();  // listens on an ephemeral port of 127.0.0.1 at once
  ~AwsServer();
  AwsServer(const AwsServer&) = delete;
  AwsServer& operator=(const AwsServer&) = delete;

  // http://127.0.0.1:<port>
  std::string url() const;

  // Answers for an operation ("GetCallerIdentity", "RunTask", ...): each
  // request takes the next answer and the last one repeats. An operation
  // without answers gets a 400 "UnknownOperationException".
  void on(std::string operation, std::vector<AwsAnswer> answers);
  void on(std::string operation, AwsAnswer answer) { on(std::move(operation), std::vector{std::move(answer)}); }

  // Answers for requests that name no operation, by method and path
  // ("GET", "/creds"); unregistered paths get a 404.
  void onPath(std::string method, std::string path, std::vector<AwsAnswer> answers);
  void onPath(std::string method, std::string path, AwsAnswer answer) {
    onPath(std::move(method), std::move(path), std::vector{std::move(answer)});
  }

  // From now on, operation requests must carry a SigV4 Authorization header
  // with this access key ID; others are refused with 403
  // "IncompleteSignature".
  void requireSignature(std::string accessKeyId);

  // Every request received, in order; each answer carries the header
  // x-amzn-RequestId "req-<n>", n counting requests from 1.
  std::vector<AwsRequest> requests() const;

  // Operations and paths ("GET /creds") with answers no request has reached.
  // One left when the server goes away fails the test (unless the test
  // already failed), as for the JSON-RPC fakes; a test that scripts an answer
  // to catch a request that must not come calls allowUnused() (checkUnused()
  // turns the check back on).
  std::vector<std::string> unusedAnswers() const;
  void checkUnused();
  void allowUnused();

 private:
  bool checkUnused_ = true;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::fakes
