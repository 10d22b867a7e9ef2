// A fixed pool of worker threads over a list of items, for commands that do
// one piece of work per item at once (one per task, one per property...).
// However long the list, at most maxWorkers threads run, so tens of thousands
// of items cannot exhaust the process's threads or memory.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace qx {

struct WorkerPool {
  // Threads at most, the calling thread included.
  size_t maxWorkers = 16;
  // Starts one thread; tests replace it to make starting fail.
  std::function<std::jthread(std::function<void()>)> start = [](std::function<void()> fn) {
    return std::jthread(std::move(fn));
  };
  // Told (with the system's reason) when a thread could not be started; no
  // further thread is tried then, and the threads already running, the
  // calling thread among them, share the remaining items.
  std::function<void(const std::string&)> onStartFailure = [](const std::string&) {};

  // Runs work(i) once for every i in [0, count) and returns when all have
  // finished. Items are taken in order by whichever worker is free.
  void run(size_t count, const std::function<void(size_t)>& work) const;
};

// Work that a caller may stop waiting for. startAbandonable runs work on a
// thread of its own and gives its result through a future that, unlike the
// one of std::async, does not wait for the work when it is dropped: a caller
// that no longer needs the answer (a check that already failed) goes on at
// once. Where no thread can be started the work runs when the future is asked
// for its result. The work must only use what outlives it, which the
// program's entry point ensures by ending the process without tearing
// anything down while such work still runs (abandonedWorkRunning).
namespace detail {
void abandonableStarted();
void abandonableEnded();
}  // namespace detail

template <class T>
std::future<T> startAbandonable(std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  std::future<T> result = task->get_future();
  detail::abandonableStarted();
  try {
    std::thread([task]() mutable {
      (*task)();
      task.reset();  // the work and what it holds are gone before it counts as ended
      detail::abandonableEnded();
    }).detach();
  } catch (const std::system_error&) {
    detail::abandonableEnded();
    return std::async(std::launch::deferred, [task, r = std::move(result)]() mutable {
      (*task)();
      return r.get();
    });
  }
  return result;
}

// How many works started with startAbandonable are still running.
size_t abandonedWorkRunning();

// Waits until no work started with startAbandonable runs any more.
void waitForAbandonedWork();

}  // namespace qx
