#include "analytics/log.h"

#include <fmt/format.h>

namespace qx::analytics {

void Logger::write(std::string_view level, std::string_view text) const {
  if (!sink_) return;
  const Civil c = now_().civil();
  std::string line = fmt::format("telvane {:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}{}", c.year, c.month, c.day,
                                 c.hour, c.minute, c.second, level, text);
  // One line per entry; a text that already ends its line gets no second break.
  if (!line.ends_with('\n')) line += '\n';
  sink_(line);
}

}  // namespace qx::analytics
