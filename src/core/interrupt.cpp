#include "core/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

namespace qx {
namespace {

// What the handler works on; set while a scope is alive.
std::atomic<StopRequest*> current{nullptr};
std::atomic<int> interrupts{0};

void onInterrupt(int) {
  if (interrupts.fetch_add(1) > 0) _exit(kInterruptedExitStatus);
  if (StopRequest* stop = current.load()) stop->request();
}

}  // namespace

StopRequest::StopRequest() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

StopRequest::~StopRequest() {
  if (pipe_[0] >= 0) close(pipe_[0]);
  if (pipe_[1] >= 0) close(pipe_[1]);
}

void StopRequest::request() {
  if (requested_.exchange(true)) return;
  if (pipe_[1] >= 0) (void)!write(pipe_[1], "x", 1);
}

InterruptScope::InterruptScope(StopRequest& stop) {
  interrupts.store(0);
  current.store(&stop);
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  sigemptyset(&action.sa_mask);
  // Reads and writes elsewhere in the program go on as if nothing happened;
  // the work that is to stop waits on the request's descriptor.
  action.sa_flags = SA_RESTART;
  installed_ = sigaction(SIGINT, &action, &previous_) == 0;
}

InterruptScope::~InterruptScope() {
  if (installed_) sigaction(SIGINT, &previous_, nullptr);
  current.store(nullptr);
}

}  // namespace qx
