#include "clients/featureflags/background.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::featureflags {

struct Loop::State {
  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;
  bool busy = false;  // running its task
  std::thread thread;
};

namespace {

// Every running loop, so that the end of the process can stop them. Its
// destructor runs among the static destructors, after main has returned.
class Registry {
 public:
  void add(std::shared_ptr<Loop::State> s) {
    std::lock_guard lock(mu_);
    loops_.push_back(std::move(s));
  }

  // Takes s off the list; false when it was not there (already stopped).
  bool remove(const std::shared_ptr<Loop::State>& s) {
    std::lock_guard lock(mu_);
    auto it = std::find(loops_.begin(), loops_.end(), s);
    if (it == loops_.end()) return false;
    loops_.erase(it);
    return true;
  }

  ~Registry() {
    std::vector<std::shared_ptr<Loop::State>> all;
    {
      std::lock_guard lock(mu_);
      all.swap(loops_);
    }
    for (auto& s : all) {
      bool busy;
      {
        std::lock_guard lock(s->mu);
        s->stopping = true;
        busy = s->busy;
      }
      s->wake.notify_all();
      // A sleeping loop returns at once. One in the middle of its task (a
      // service call with its own deadline) would hold up the exit, so it is
      // let go: it owns everything it touches and ends when the task returns.
      if (busy) {
        s->thread.detach();
      } else {
        s->thread.join();
      }
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Loop::State>> loops_;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::shared_ptr<Loop> Loop::start(std::function<void()> task, std::function<std::chrono::nanoseconds()> nextDelay) {
  auto s = std::make_shared<State>();
  Registry& reg = registry();
  s->thread = std::thread([s, task = std::move(task), nextDelay = std::move(nextDelay)] {
    for (;;) {
      const auto delay = nextDelay();
      std::unique_lock lock(s->mu);
      if (s->wake.wait_for(lock, delay, [&] { return s->stopping; })) return;
      s->busy = true;
      lock.unlock();
      task();
      lock.lock();
      s->busy = false;
      if (s->stopping) return;
    }
  });
  reg.add(s);
  return std::shared_ptr<Loop>(new Loop(s));
}

void Loop::stop() {
  if (!registry().remove(state_)) return;
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

}  // namespace qx::featureflags
