// The in-process JSON-RPC service that tests talk to: a loopback HTTP server
// on 127.0.0.1 with an ephemeral port, a method -> answer registry and a log
// of every request it received.
//
//   fakes::JsonRpcServer svc;
//   svc.onResult("DatabaseSetting.GetOne", {{"id", "w1"}, {"enabled", true}});
//   svc.onError("TaskRunner.Run", "Task already running");
//   jsonrpc::Client client(svc.url());
//   ... run the code under test ...
//   EXPECT_EQ(svc.requests("DatabaseSetting.GetOne").at(0).params["id"], "w1");
//
// Answers registered for one method are used in order; the last one repeats,
// so a polling loop can be scripted as "running, running, done". A method with
// no answer gets the JSON-RPC error "unexpected method <name>".
//
// An answer scripted but never requested fails the test when the server goes
// away (a test that lost a call it should make, or scripts more than it
// needs), unless the test already failed or called allowUnused(). Handlers
// registered with serve() (a service's standing answers) are not checked.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http.h"

namespace qx::fakes {

// One HTTP request as the loopback server read it.
struct HttpRequest {
  std::string method;  // "POST"
  std::string target;  // "/rpc"
  std::vector<http::Header> headers;
  std::string body;

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  bool reset = false;  // no answer: the connection is reset instead
  bool close = false;  // no answer: the connection is closed (an orderly end) instead
  // Answered as kept alive, but the connection is closed right after, as a
  // peer ending an idle connection does.
  bool closeAfter = false;
};

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one thread per
// connection, keep-alive honoured. The destructor closes every connection and
// waits for the threads; a handler must have returned by then.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:PORT"
  // Connections accepted so far.
  size_t connectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One JSON-RPC request received.
struct Request {
  std::string method;      // "" when the body was not a JSON-RPC request
  nlohmann::json params;   // the first element of "params" (null when none)
  std::string body;        // the raw body
  std::vector<http::Header> headers;
  nlohmann::json id;

  std::optional<std::string> header(std::string_view name) const;
};

// What the service answers to one request.
struct Answer {
  // {"id": <request id>, "result": value, "error": null}
  static Answer result(nlohmann::json value);
  // {"id": <request id>, "result": null, "error": error}
  static Answer error(nlohmann::json error);
  // {"id": <request id>, "result": null, "error": null}
  static Answer nullResult();
  // Exactly this status and body.
  static Answer raw(int status, std::string body, std::string contentType = "application/json");
  // No answer: the request was read, then the connection is closed, or
  // reset when reset is true (a service that died while handling it).
  static Answer hangUp(bool reset);

  int status = 200;
  std::string contentType = "application/json";
  std::optional<std::string> body;  // set: sent as is, instead of the envelope
  nlohmann::json resultValue;
  nlohmann::json errorValue;
  enum class Hangup { none, close, reset } hangup = Hangup::none;
};

class JsonRpcServer {
 public:
  // v1: the in-house services' JSON-RPC (params is a one-element list, the
  // envelope {"id","result","error"}). v2: JSON-RPC 2.0, as jsonrpc2_server.h
  // describes.
  enum class Dialect { v1, v2 };

  explicit JsonRpcServer(Dialect dialect = Dialect::v1);
  ~JsonRpcServer();
  JsonRpcServer(const JsonRpcServer&) = delete;
  JsonRpcServer& operator=(const JsonRpcServer&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT/rpc"

  JsonRpcServer& onResult(const std::string& method, nlohmann::json result);
  JsonRpcServer& onError(const std::string& method, nlohmann::json error);
  JsonRpcServer& onNullResult(const std::string& method);
  JsonRpcServer& onRaw(const std::string& method, int status, std::string body,
                       std::string contentType = "application/json");
  // The handler runs on the server's connection thread, outside the server's
  // lock; it may block (to hold a call open) but must return before the
  // server is destroyed.
  JsonRpcServer& onHandler(const std::string& method, std::function<Answer(const Request&)> handler);
  // A handler, as onHandler, that stands for a whole service's method (a
  // lookup over fixture data, as serveDatabase registers): a test need not
  // call it, so it is left out of unusedAnswers().
  JsonRpcServer& serve(const std::string& method, std::function<Answer(const Request&)> handler);
  // serve() with one result for every request.
  JsonRpcServer& serveResult(const std::string& method, nlohmann::json result);

  std::vector<Request> requests() const;
  std::vector<Request> requests(std::string_view method) const;
  size_t callCount(std::string_view method) const;
  // Connections clients opened to the service so far.
  size_t connectionCount() const;
  // Methods with queued answers that no request has taken yet.
  std::vector<std::string> unusedAnswers() const;
  // For a test whose answers may rightly go unused (a race, a loop that
  // stops early): the destructor then does not check unusedAnswers().
  JsonRpcServer& allowUnused();

 private:
  bool allowUnused_ = false;
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace qx::fakes
