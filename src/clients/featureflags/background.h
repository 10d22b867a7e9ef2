// Background loops that run a task again and again, sleeping between runs,
// for as long as the process lives. They never hold up its exit: when the
// process ends, sleeping loops are woken and joined at once, and a loop that
// is in the middle of its task is let go; it keeps alive everything it uses
// and stops as soon as its task returns, touching nothing else.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qx::featureflags {

class Loop {
 public:
  // Runs task after each delay that nextDelay gives, until stop() or the end
  // of the process. The task and nextDelay run on the loop's own thread.
  static std::shared_ptr<Loop> start(std::function<void()> task,
                                     std::function<std::chrono::nanoseconds()> nextDelay);

  // Ends the loop and waits for its thread (also while a task runs).
  // Idempotent; safe from any thread but the loop's own.
  void stop();

  struct State;

 private:
  explicit Loop(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace qx::featureflags
