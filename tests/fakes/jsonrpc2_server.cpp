/*
 * Fakes a JSON-RPC 2.0 service at /rpc. The on* calls queue responders per method; each request is
 * parsed, logged, and answered by the front responder of its method, the last one staying to
 * answer again. Bad JSON and unknown methods get errors with JSON-RPC codes, and raw answers are
 * sent without the envelope. Each queue counts responders added and taken, so unusedAnswers can
 * name methods whose scripts no request reached.
 */
#include "fakes/jsonrpc2_server.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "wire/json.h"

namespace qx::fakes {

struct JsonRpc2Server::State {
  using Responder = std::function<Answer(const Request&)>;
  struct Queue {
    std::deque<Responder> answers;
    // added and taken count responders, not the deque's size, since the last responder is never
    // removed.
    size_t added = 0;
    size_t taken = 0;
  };

  mutable std::mutex mu;
  std::map<std::string, Queue, std::less<>> queues;
  std::vector<Request> log;

  void add(const std::string& method, Responder r) {
    std::lock_guard lock(mu);
    Queue& q = queues[method];
    q.answers.push_back(std::move(r));
    ++q.added;
  }

  // The lock is held only while picking, so the responder runs without it and may call back into
  // the server.
  std::optional<Responder> take(const std::string& method) {
    std::lock_guard lock(mu);
    auto it = queues.find(method);
    if (it == queues.end() || it->second.answers.empty()) return std::nullopt;
    Queue& q = it->second;
    ++q.taken;
    Responder r = q.answers.front();
    // The last responder stays in place: with A, B queued, calls get A, B, B; taken still grows
    // each time.
    if (q.answers.size() > 1) q.answers.pop_front();
    return r;
  }

  HttpResponse handle(const HttpRequest& http) {
    // Only the target "/rpc" is served; any other path, even one with a query, gets a plain-text
    // 404 and is not logged.
    if (http.target != "/rpc") return HttpResponse{404, "text/plain; charset=utf-8", "404 page not found\n"};
    Request req;
    req.body = http.body;
    req.headers = http.headers;
    auto doc = wire::parse(http.body);
    if (doc && doc->is_object()) {
      // A method that is not a string is left empty, the same as a missing one.
      if (auto m = doc->find("method"); m != doc->end() && m->is_string()) req.method = m->get<std::string>();
      if (auto p = doc->find("params"); p != doc->end()) req.params = *p;
      if (auto id = doc->find("id"); id != doc->end()) req.id = *id;
    }
    {
      std::lock_guard lock(mu);
      // Every request to /rpc is logged, including unparseable ones and ones with no responder.
      log.push_back(req);
    }
    Answer answer;
    if (req.method.empty()) {
      // A body that is not a JSON object, or has no string method, gets -32700.
      answer = Answer::error({{"code", -32700}, {"message", "rpc server: request json is invalid"}});
    } else if (auto responder = take(req.method)) {
      answer = (*responder)(req);
    } else {
      answer = Answer::error({{"code", -32601}, {"message", "rpc server: rpc method is not implemented"}});
    }
    // A raw answer is sent as it is, with its own status and content type, and skips the envelope.
    if (answer.body) return HttpResponse{answer.status, answer.contentType, *answer.body};
    // ordered_json keeps the keys in the order jsonrpc, error or result, id.
    nlohmann::ordered_json envelope = {{"jsonrpc", "2.0"}};
    // A non-null errorValue wins; otherwise resultValue is sent as the result.
    if (!answer.errorValue.is_null()) {
      envelope["error"] = answer.errorValue;
    } else {
      envelope["result"] = answer.resultValue;
    }
    // The request's id is echoed, or null when the request had none.
    envelope["id"] = req.id;
    return HttpResponse{answer.status, answer.contentType, wire::dump(envelope)};
  }
};

JsonRpc2Server::JsonRpc2Server() : state_(std::make_shared<State>()) {
  http_ = std::make_unique<HttpServer>([state = state_](const HttpRequest& req) { return state->handle(req); });
}

JsonRpc2Server::~JsonRpc2Server() = default;

// Clients must use this URL, since handle answers only the path "/rpc".
std::string JsonRpc2Server::url() const { return http_->baseUrl() + "/rpc"; }

JsonRpc2Server& JsonRpc2Server::onResult(const std::string& method, nlohmann::json result) {
  state_->add(method, [r = std::move(result)](const Request&) { return Answer::result(r); });
  return *this;
}

JsonRpc2Server& JsonRpc2Server::onError(const std::string& method, nlohmann::json error) {
  state_->add(method, [e = std::move(error)](const Request&) { return Answer::error(e); });
  return *this;
}

JsonRpc2Server& JsonRpc2Server::onNullResult(const std::string& method) {
  state_->add(method, [](const Request&) { return Answer::nullResult(); });
  return *this;
}

JsonRpc2Server& JsonRpc2Server::onRaw(const std::string& method, int status, std::string body,
                                      std::string contentType) {
  state_->add(method, [a = Answer::raw(status, std::move(body), std::move(contentType))](const Request&) { return a; });
  return *this;
}

JsonRpc2Server& JsonRpc2Server::onHandler(const std::string& method, std::function<Answer(const Request&)> handler) {
  state_->add(method, std::move(handler));
  return *this;
}

std::vector<Request> JsonRpc2Server::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->log;
}

std::vector<Request> JsonRpc2Server::requests(std::string_view method) const {
  std::lock_guard lock(state_->mu);
  std::vector<Request> out;
  for (const auto& r : state_->log)
    if (r.method == method) out.push_back(r);
  return out;
}

size_t JsonRpc2Server::callCount(std::string_view method) const {
  std::lock_guard lock(state_->mu);
  // Counts logged requests, so calls that got the not-implemented error are included.
  return static_cast<size_t>(
      std::count_if(state_->log.begin(), state_->log.end(), [&](const Request& r) { return r.method == method; }));
}

std::vector<std::string> JsonRpc2Server::unusedAnswers() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out;
  for (const auto& [method, q] : state_->queues)
    if (q.taken < q.added) out.push_back(method);
  return out;
}

}  // namespace qx::fakes
