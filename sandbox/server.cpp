/*
 * Serves the World over two HTTP servers bound to 127.0.0.1. The in-house services are posted as
 * JSON-RPC to /<service>/rpc and turned into World::call, while any request on the AWS port goes
 * whole to handleAws. start binds both ports, runs each listener on a thread of its own and waits
 * until both run. stop, which the destructor also calls, stops both and joins their threads.
 * environment writes the shell exports that point a client at the bound ports with the World's key
 * pair.
 */
#include "sandbox/server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "sandbox/aws.h"
#include "wire/json.h"

namespace qx::sandbox {
namespace {

// Enough workers that the schema updater's hundred parallel calls do not
// wait long behind kept-alive connections.
constexpr size_t kWorkers = 32;

// The raw target, which keeps the query string, is used when httplib recorded one, else the path.
// Headers are copied pair by pair, so repeated names are kept.
HttpIn toHttpIn(const httplib::Request& req) {
  HttpIn in{req.method, req.target.empty() ? req.path : req.target, {}, req.body};
  for (const auto& [name, value] : req.headers) in.headers.push_back({name, value});
  return in;
}

// Status, body and content type all come from the HttpOut unchanged.
void reply(httplib::Response& res, const HttpOut& out) {
  res.status = out.status;
  res.set_content(out.body, out.contentType.c_str());
}

// The in-house services' envelope: {"method", "params": [record], "id"} in,
// {"id", "result", "error"} out; a failed call carries its error text.
HttpOut jsonRpc(World& world, const std::string& service, const std::string& body) {
  // Only a body without a string "method" gets HTTP 400. Every call that is parsed gets 200, with
  // the outcome in result or error.
  auto req = wire::parse(body);
  if (!req || !req->is_object() || !req->contains("method") || !(*req)["method"].is_string())
    return HttpOut{400, "application/json", R"({"error":"invalid JSON-RPC request"})"};
  Json params = req->value("params", Json());
  // Only the first element of a params list is passed on; an empty list passes null.
  if (params.is_array()) params = params.empty() ? Json() : params[0];
  // The id is echoed back, or null when the request had none. result and error are both always
  // present, and one of them stays null.
  OJson answer = {{"id", OJson(req->value("id", Json()))}, {"result", nullptr}, {"error", nullptr}};
  auto result = world.call(service, (*req)["method"].get<std::string>(), params);
  if (result) answer["result"] = std::move(*result);
  else answer["error"] = result.error().message;
  return HttpOut{200, "application/json", wire::dump(answer)};
}

// The feature-flag service's JSON-RPC 2.0 envelope and its server errors.
HttpOut jsonRpc2(World& world, const httplib::Request& http) {
  // Protocol errors also go back as HTTP 200, with the code and message in the body.
  auto error = [](const Json& id, int code, std::string_view message) {
    OJson e = {{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", std::string(message)}}}, {"id", OJson(id)}};
    return HttpOut{200, "application/json", wire::dump(e)};
  };
  std::string type = http.get_header_value("Content-Type");
  // Parameters such as "; charset=utf-8" are cut off before comparing.
  type = type.substr(0, type.find(';'));
  if (type != "application/json") return error(nullptr, -32001, "rpc server: content type must be application/json");
  auto req = wire::parse(http.body);
  if (!req || !req->is_object()) return error(nullptr, -32700, "rpc server: request json is invalid");
  const Json id = req->value("id", Json());
  // Only the exact string "2.0" passes; a missing version is refused as well.
  if (req->value("jsonrpc", Json()) != "2.0") return error(id, -32004, "rpc server: request jsonrpc version invalid");
  const std::string method = req->value("method", "");
  if (method.empty()) return error(id, -32005, "rpc server: request must specify rpc method");
  auto result = world.call("feature-flags", method, req->value("params", Json()));
  if (!result) {
    // An unknown method is told from bad params only by this exact message from
    // featureFlagsService. If either text changes, unknown methods are reported as -32602.
    const bool unknown = result.error().message == "rpc server: rpc method is not implemented";
    return error(id, unknown ? -32601 : -32602, result.error().message);
  }
  OJson ok = {{"jsonrpc", "2.0"}, {"result", std::move(*result)}, {"id", OJson(id)}};
  return HttpOut{200, "application/json", wire::dump(ok)};
}

// Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" is written as
// 'it'\''s'.
std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

// Holds a reference to the World, which must outlive the Servers, plus both servers and their
// listener threads. The handlers capture this Impl by reference.
struct Servers::Impl {
  explicit Impl(World& w) : world(w) {}
  World& world;
  httplib::Server services, aws;
  std::thread servicesThread, awsThread;
};

Servers::Servers(World& world) : impl_(std::make_unique<Impl>(world)) {}

// Joining here means no listener thread outlives the Impl it uses. A joinable std::thread being
// destroyed would end the program.
Servers::~Servers() { stop(); }

// Each server gets its own pool of kWorkers threads. A 2-second keep-alive frees workers held by
// idle connections.
Result<void> Servers::start(int servicePort, int awsPort) {
  Impl& s = *impl_;
  for (auto* server : {&s.services, &s.aws}) {
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->set_keep_alive_timeout(2);
  }
  for (const auto& sp : kServices) {
    std::string service = sp.service;
    // Each route captures its own copy of the service name. feature-flags is the only service
    // answered with the JSON-RPC 2.0 envelope.
    s.services.Post("/" + service + "/rpc", [&s, service](const httplib::Request& req, httplib::Response& res) {
      reply(res, service == "feature-flags" ? jsonRpc2(s.world, req) : jsonRpc(s.world, service, req.body));
    });
  }
  auto awsHandler = [&s](const httplib::Request& req, httplib::Response& res) {
    reply(res, handleAws(s.world, toHttpIn(req)));
  };
  // The ".*" pattern sends every path of these four methods to the AWS handler.
  s.aws.Get(".*", awsHandler);
  s.aws.Post(".*", awsHandler);
  s.aws.Put(".*", awsHandler);
  s.aws.Delete(".*", awsHandler);

  // Port 0 lets the system choose a free port, and the chosen port is returned. A fixed port is
  // returned unchanged once bound.
  auto bind = [](httplib::Server& server, int port) -> Result<int> {
    if (port == 0) {
      int p = server.bind_to_any_port("127.0.0.1");
      if (p <= 0) return fail("unable to listen on 127.0.0.1");
      return p;
    }
    if (!server.bind_to_port("127.0.0.1", port)) return fail(fmt::format("unable to listen on 127.0.0.1:{}", port));
    return port;
  };
  auto sp = bind(s.services, servicePort);
  if (!sp) return std::unexpected(sp.error());
  auto ap = bind(s.aws, awsPort);
  if (!ap) return std::unexpected(ap.error());
  // The ports are recorded only after both binds succeed, so they stay 0 on failure.
  servicePort_ = *sp;
  awsPort_ = *ap;
  s.servicesThread = std::thread([&s] { s.services.listen_after_bind(); });
  s.awsThread = std::thread([&s] { s.aws.listen_after_bind(); });
  // A server only stops once it runs, so a stop that came before a listener
  // thread got going would be lost and leave it accepting for ever (seen on
  // a busy machine when the sandbox is stopped right after it started).
  // Return once both listen.
  for (int i = 0; i < 10000 && !(s.services.is_running() && s.aws.is_running()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Polling lasts at most 10000 times 1 ms, about ten seconds.
  if (!s.services.is_running() || !s.aws.is_running()) return fail("the sandbox's servers did not start");
  return {};
}

// Both servers are stopped before either thread is joined, so no join waits on a server that is
// still accepting. Threads that never started, or were already joined, are not joinable and are
// skipped.
void Servers::stop() {
  Impl& s = *impl_;
  s.services.stop();
  s.aws.stop();
  if (s.servicesThread.joinable()) s.servicesThread.join();
  if (s.awsThread.joinable()) s.awsThread.join();
}

// Before start succeeds, both ports are 0. Every value is single-quoted, so keys containing shell
// characters stay intact.
std::string Servers::environment() const {
  const World& w = impl_->world;
  const std::string base = fmt::format("http://127.0.0.1:{}", servicePort_);
  const std::string aws = fmt::format("http://127.0.0.1:{}", awsPort_);
  std::string out;
  auto line = [&](std::string_view name, std::string_view value) {
    out += fmt::format("export {}={}\n", name, shellQuote(value));
  };
  for (const auto& sp : kServices) line(sp.variable, base + "/" + sp.service + "/rpc");
  // Nothing reads the queue-lookup address; it points at loopback all the same.
  line("NSQ_LOOKUP_ADDR", fmt::format("127.0.0.1:{}", servicePort_));
  line("AWS_ENDPOINT_URL", aws);
  // Sets a per-service endpoint for STS, ECS, DynamoDB and S3 as well as the general one, all on
  // the AWS port.
  for (const char* svc : {"STS", "ECS", "DYNAMODB", "S3"}) line(std::string("AWS_ENDPOINT_URL_") + svc, aws);
  line("AWS_ACCESS_KEY_ID", w.identity().accessKeyId);
  line("AWS_SECRET_ACCESS_KEY", w.identity().secretAccessKey);
  line("AWS_REGION", w.identity().region);
  line("AWS_DEFAULT_REGION", w.identity().region);
  line("AWS_EC2_METADATA_DISABLED", "true");
  // Clears any leftover session token, profile or container-credential setting in the calling
  // shell, so none of them mixes with the exported key pair.
  out += "unset AWS_SESSION_TOKEN AWS_PROFILE AWS_CONTAINER_CREDENTIALS_RELATIVE_URI AWS_CONTAINER_CREDENTIALS_FULL_URI\n";
  return out;
}

}  // namespace qx::sandbox
