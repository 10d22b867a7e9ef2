// A fixed pool of worker threads over a list of items, for commands that do
// one piece of work per item at once (one per task, one per property...).
// However long the list, at most maxWorkers threads run, so tens of thousands
// of items cannot exhaust the process's threads or memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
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

}  // namespace qx
