// Letting an operator stop a long piece of work with Ctrl-C and still be told
// what was done. A StopRequest is a flag a loop can both check and wait on (a
// descriptor that becomes readable); an InterruptScope ties it to SIGINT for
// as long as the work runs.
#pragma once

#include <signal.h>

#include <atomic>

namespace qx {

class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Safe to call from a signal handler and from any thread.
  void request();
  bool requested() const { return requested_.load(); }
  // Becomes readable once stopping was requested (-1 if no pipe could be
  // made; requested() works all the same).
  int fd() const { return pipe_[0]; }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  std::atomic<bool> requested_{false};
  int pipe_[2] = {-1, -1};
};

// While alive, the first SIGINT asks stop to stop instead of ending the
// program, and a second SIGINT ends the program at once with status 130. The
// previous SIGINT action is restored at the end. One scope at a time.
class InterruptScope {
 public:
  explicit InterruptScope(StopRequest& stop);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

// The exit status of a program ended by SIGINT, by the shells' convention.
inline constexpr int kInterruptedExitStatus = 130;

}  // namespace qx
