/*
 * Records each request to the fake tracking collector and returns the scripted response. The
 * shared State keeps the log, the response and the hold flag under one mutex; its condition
 * variable both wakes waitForRequests when a request is logged and lets held handlers go on
 * release.
 */
#include "fakes/collector.h"

#include <condition_variable>
#include <mutex>

namespace qx::fakes {

struct Collector::State {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<HttpRequest> log;
  HttpResponse response{200, "application/json", "{}"};
  bool holding = false;

  HttpResponse handle(const HttpRequest& req) {
    std::unique_lock lock(mu);
    // Notifying before waiting on hold lets waitForRequests see a held request as arrived even
    // though it has no answer yet.
    log.push_back(req);
    changed.notify_all();
    // The wait releases the mutex, so the test thread can still call release, answer or requests
    // while a handler is held.
    changed.wait(lock, [&] { return !holding; });
    // Returns a copy of the response as it is once the hold ends, so an answer() made during a
    // hold applies to the held request.
    return response;
  }
};

Collector::Collector() : state_(std::make_shared<State>()) {
  // The handler shares ownership of State, so the state stays alive for as long as the server
  // holds the handler.
  http_ = std::make_unique<HttpServer>([state = state_](const HttpRequest& req) { return state->handle(req); });
}

Collector::~Collector() {
  release();  // a held handler must return before the server stops
  http_.reset();
}

std::string Collector::url() const { return http_->baseUrl(); }

void Collector::answer(int status, std::string body) {
  std::lock_guard lock(state_->mu);
  state_->response = HttpResponse{status, "application/json", std::move(body)};
}

void Collector::hold() {
  std::lock_guard lock(state_->mu);
  state_->holding = true;
}

void Collector::release() {
  std::lock_guard lock(state_->mu);
  state_->holding = false;
  state_->changed.notify_all();
}

void Collector::reset() {
  std::lock_guard lock(state_->mu);
  // Sets the flag on the stored response, so every answer copied from it afterwards carries it as
  // well.
  state_->response.reset = true;
}

std::vector<HttpRequest> Collector::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->log;
}

bool Collector::waitForRequests(size_t n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(state_->mu);
  // The predicate is checked first, so it returns true at once if n requests have already been
  // logged, and it is checked again after each notification.
  return state_->changed.wait_for(lock, wait, [&] { return state_->log.size() >= n; });
}

}  // namespace qx::fakes
