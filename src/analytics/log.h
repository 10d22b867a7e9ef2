// The client's log lines, written whole to one sink (standard error in the
// program): "telvane 2006/01/02 15:04:05 ERROR: text".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/time.h"

namespace qx::analytics {

using LogSink = std::function<void(std::string_view line)>;
using Clock = std::function<Time()>;

class Logger {
 public:
  // The date and time are now()'s, shown in its own zone (the local zone for
  // the program's clock).
  Logger(LogSink sink, Clock now) : sink_(std::move(sink)), now_(std::move(now)) {}

  void error(std::string_view text) const { write("ERROR: ", text); }
  void info(std::string_view text) const { write("INFO: ", text); }

 private:
  void write(std::string_view level, std::string_view text) const;

  LogSink sink_;
  Clock now_;
};

}  // namespace qx::analytics
