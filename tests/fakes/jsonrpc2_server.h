// The in-process JSON-RPC 2.0 service that tests talk to (the feature-flag
// service's protocol): the loopback HTTP server of jsonrpc_server.h with a
// method -> answer registry and a log of requests.
//
//   fakes::JsonRpc2Server ff;
//   ff.onResult("FeatureFlag.GetAllRulesets", {{"warehouse-qa", {{"Type", "Percent"}, {"Rules", 0}}}});
//   ... run the code under test against ff.url() ...
//   EXPECT_EQ(ff.requests("FeatureFlag.DefineRulesets").at(0).id, "3");
//
// Answers are envelopes {"jsonrpc":"2.0","result":...,"id":<request id>} or
// {"jsonrpc":"2.0","error":...,"id":...}; Answer::raw sends a body as it is.
// Answers queued for one method are used in order and the last one repeats.
// A method with no answer gets the error -32601 "rpc server: rpc method is
// not implemented". Request::params is the whole "params" member.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/jsonrpc_server.h"

namespace qx::fakes {

class JsonRpc2Server {
 public:
  JsonRpc2Server();
  ~JsonRpc2Server();
  JsonRpc2Server(const JsonRpc2Server&) = delete;
  JsonRpc2Server& operator=(const JsonRpc2Server&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT/rpc"

  JsonRpc2Server& onResult(const std::string& method, nlohmann::json result);
  // error: an object {"code":..,"message":..} or a bare text.
  JsonRpc2Server& onError(const std::string& method, nlohmann::json error);
  JsonRpc2Server& onNullResult(const std::string& method);
  JsonRpc2Server& onRaw(const std::string& method, int status, std::string body,
                        std::string contentType = "application/json");
  // Runs on the server's connection thread; must return before the server is
  // destroyed.
  JsonRpc2Server& onHandler(const std::string& method, std::function<Answer(const Request&)> handler);

  std::vector<Request> requests() const;
  std::vector<Request> requests(std::string_view method) const;
  size_t callCount(std::string_view method) const;
  // Methods with queued answers that no request has taken yet.
  std::vector<std::string> unusedAnswers() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace qx::fakes
