// The status line of a long wait. When standard error is a terminal, a call
// that has waited longer than a few seconds for its service gets one line
// there naming the service (by its configuration variable, as
// DB_SERVICE_ADDR, and its address) and how long it has waited; a batch of
// calls (the property updater) shows how many were sent, answered and failed
// of how many. The line is rewritten in place as time passes and erased as
// soon as the answer comes, before anything else is written. Standard output
// is never touched, and nothing is written when standard error is not a
// terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "http/wait.h"

namespace qx::cmd {

struct WaitStatusOptions {
  // A wait shorter than this shows nothing.
  std::chrono::milliseconds after{std::chrono::seconds(3)};
  // How often the line is rewritten.
  std::chrono::milliseconds every{std::chrono::seconds(1)};
};

// The configuration variable and address a request URL belongs to
// ("DB_SERVICE_ADDR http://db/rpc"): the service whose configured address the
// URL is, or else begins with (the longest such); just the address when none
// matches. A password in the address is not shown.
std::string serviceOf(const config::Config& config, std::string_view url);

class WaitStatus final : public http::WaitObserver {
 public:
  // Writes to fd, which the caller knows to be a terminal; labels a URL with
  // label. Becomes the HTTP clients' wait observer until destroyed.
  WaitStatus(int fd, std::function<std::string(std::string_view)> label, WaitStatusOptions options = {});
  ~WaitStatus() override;  // finish(); the caller must know no call is in flight
  WaitStatus(const WaitStatus&) = delete;
  WaitStatus& operator=(const WaitStatus&) = delete;

  // Erases a line still shown and shows none after: the end of the run.
  // Calls still in flight (a background refresh) may end later; the object
  // must then stay alive, unused.
  void finish();

  void started(const http::Wait& wait) override;
  void ended(const http::Wait& wait) override;

 private:
  void tick();
  void draw(std::chrono::steady_clock::time_point now);  // under mu_
  void write(std::string_view s);

  const int fd_;
  const std::function<std::string(std::string_view)> label_;
  const WaitStatusOptions options_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<const http::Wait*> waits_;  // in the order they started
  bool shown_ = false;
  bool stopping_ = false;
  std::thread ticker_;  // started with the first wait
};

// The status line for this process when fd is a terminal and the wire trace
// (whose blocks it would cut into) is off; null otherwise.
std::unique_ptr<WaitStatus> showLongWaits(int fd, const config::Config& config, WaitStatusOptions options = {});

}  // namespace qx::cmd
