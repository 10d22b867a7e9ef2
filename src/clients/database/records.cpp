/*
 * Computes a vacuum's next run; for example, Interval "weeks" with IntervalCount 2 adds 14 days to
 * LastRun.
 */
#include "clients/database/records.h"

namespace qx::db {

Time Vacuum::NextRun() const {
  if (!LastRun) return Time{};
  const auto days = Interval == "weeks" ? IntervalCount * 7 : IntervalCount;
  return LastRun->addDate(0, 0, static_cast<int>(days));
}

}  // namespace qx::db
