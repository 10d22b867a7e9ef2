#include "print/time.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "print/duration.h"

namespace qx::print {
namespace {

constexpr int64_t kDay = 24 * kHour;

// One wording: used for differences below `below`. A wording with an amount
// shows the difference divided by `unit`, truncated.
struct Phrase {
  int64_t below;
  std::string_view words;  // the amount goes before them, the direction after
  int64_t unit;            // 0: the wording has no amount
};

// Months are 30 days and years 360 days here: the phrase is an estimate.
constexpr Phrase kPhrases[] = {
    {kSecond, "now", 0},
    {2 * kSecond, "1 second", 0},
    {kMinute, "seconds", kSecond},
    {2 * kMinute, "1 minute", 0},
    {kHour, "minutes", kMinute},
    {2 * kHour, "1 hour", 0},
    {kDay, "hours", kHour},
    {2 * kDay, "1 day", 0},
    {7 * kDay, "days", kDay},
    {14 * kDay, "1 week", 0},
    {30 * kDay, "weeks", 7 * kDay},
    {60 * kDay, "1 month", 0},
    {360 * kDay, "months", 30 * kDay},
    {540 * kDay, "1 year", 0},
    {720 * kDay, "2 years", 0},
    {13'320 * kDay, "years", 360 * kDay},
    {std::numeric_limits<int64_t>::max(), "a long while", 0},
};

}  // namespace

std::string relativeTime(const qx::Time& t, const qx::Time& now) {
  // The difference saturates at the range of Duration, which still lands on
  // the last wording for times centuries apart (such as the zero time).
  const bool future = t > now;
  const int64_t d = future ? t.sub(now).count() : now.sub(t).count();
  const std::string_view direction = future ? "from now" : "ago";

  const Phrase* p = &kPhrases[std::size(kPhrases) - 1];
  for (const auto& candidate : kPhrases) {
    if (candidate.below > d) {
      p = &candidate;
      break;
    }
  }
  if (p == &kPhrases[0]) return std::string(p->words);
  if (p->unit == 0) return fmt::format("{} {}", p->words, direction);
  return fmt::format("{} {} {}", d / p->unit, p->words, direction);
}

}  // namespace qx::print
