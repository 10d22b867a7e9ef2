/*
 * Builds and prints the phase-timing table of a sync run's status report. timingFromInternalState
 * turns the task runner's ordered state changes into per-phase durations and takes the finish from
 * the "done" change. printTiming lays that out as a table, with each phase slug passed through
 * titleForm for its row label.
 */
#include <string>

#include <fmt/format.h>
#include <utf8proc.h>

#include "cmd/sync/sync.h"
#include "print/duration.h"
#include "print/table.h"
#include "print/time.h"

namespace qx::cmd::sync {
namespace {

// ASCII letters, digits and the underscore continue a word; anything else
// (hyphens, dots, blanks, other scripts' characters) ends it.
bool isWordChar(utf8proc_int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

runTiming timingFromInternalState(const taskrunner::InternalStateResponse& state) {
  runTiming t;
  t.start = state.RequestMetadata.StartedAt;
  Time previous = t.start;
  // Without state changes the run has no phases and its finish stays the zero time, which
  // printTiming reads as not finished.
  if (!state.StateChanges) return t;
  for (const auto& change : *state.StateChanges) {
    // Each phase lasts from the previous change's end, or the run's start for the first: a start
    // at 10:00 with changes ending at 10:05 and 10:12 gives 5m, then 7m.
    t.phases.push_back({change.CompletedPhase, change.EndTime.sub(previous), change.Err});
    if (change.CompletedPhase == taskrunner::kPhaseDone) t.finish = change.EndTime;
    previous = change.EndTime;
  }
  return t;
}

std::string titleForm(std::string_view slug) {
  std::string out;
  out.reserve(slug.size());
  bool atWordStart = true;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(slug.data());
  size_t i = 0;
  while (i < slug.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(slug.size() - i), &cp);
    if (n <= 0) {  // not UTF-8: keep the byte, it separates words like any other non-word character
      out.push_back(slug[i]);
      atWordStart = true;
      ++i;
      continue;
    }
    if (atWordStart) {
      utf8proc_uint8_t buf[4];
      const auto len = utf8proc_encode_char(utf8proc_totitle(cp), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    } else {
      out.append(slug.substr(i, static_cast<size_t>(n)));
    }
    // A word character keeps the next character as written; anything else, a non-ASCII letter
    // included, makes the next one start a word, so "café-bar" becomes "Café-Bar" but "éa" becomes
    // "ÉA".
    atWordStart = !isWordChar(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

void printTiming(IO& io, const runTiming& timing, const Time& now) {
  const Palette& pal = io.pal();
  print::Table table;
  table.setAutoWrap(false);
  table.append({"Started", fmt::format("{} ({})", pal.green(print::relativeTime(timing.start, now)),
                                       timing.start.rfc3339())});
  for (const auto& phase : timing.phases) {
    std::string took = print::durationText(phase.duration);
    if (!phase.err.empty()) took += fmt::format(" ({})", pal.red(phase.err));
    table.append({titleForm(phase.slug), std::move(took)});
  }
  // The Finished and total Duration rows appear only once a "done" change has set the finish.
  if (!timing.finish.isZero()) {
    table.append({"Finished", fmt::format("{} ({})", pal.red(print::relativeTime(timing.finish, now)),
                                          timing.finish.rfc3339())});
    table.append({"Duration", pal.cyan(print::durationText(timing.finish.sub(timing.start)))});
  }
  io.out(table.render());
}

}  // namespace qx::cmd::sync
