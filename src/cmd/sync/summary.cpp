/*
 * Turns a run's config files into one task summary row per phase. tasksFromInternalState groups
 * the files by phase and orders the groups: completed phases first, in completion order, then the
 * rest in order of first appearance. summarizeTasks counts each group's last task statuses, and
 * printTasks renders each row as the phase title and those counts.
 */
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "cmd/sync/sync.h"
#include "print/ecs.h"
#include "print/table.h"

namespace qx::cmd::sync {

phaseTasks summarizeTasks(const std::vector<taskrunner::ConfigFile>& files) {
  phaseTasks s;
  // The slug comes from the first file, since each group holds files of a single phase; an empty
  // list leaves it empty.
  if (!files.empty()) s.slug = files.front().Phase;
  for (const auto& f : files) ++s.statuses[f.LastTaskStatus];
  return s;
}

std::string phaseTasks::print(const Palette& pal) const {
  std::string text;
  // Only these three statuses are shown, in this order, and zero counts are skipped. For example,
  // {RUNNING: 2, STOPPED: 5, FAILED: 1} prints 5 STOPPED, then 2 RUNNING, and leaves out FAILED.
  for (std::string_view status : {"STOPPED", "RUNNING", "PENDING"}) {
    auto it = statuses.find(std::string(status));
    if (it == statuses.end() || it->second <= 0) continue;
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {}", it->second, print::ECSTaskStatus(pal, status));
  }
  return text;
}

std::vector<phaseTasks> tasksFromInternalState(const taskrunner::InternalStateResponse& state) {
  // Group the files by phase, remembering the order phases first appear in.
  std::vector<std::pair<std::string, std::vector<taskrunner::ConfigFile>>> groups;
  std::unordered_map<std::string, size_t> index;
  if (state.ConfigFiles) {
    for (const auto& f : *state.ConfigFiles) {
      // try_emplace records a phase's group index only on its first appearance.
      auto [it, added] = index.try_emplace(f.Phase, groups.size());
      if (added) groups.push_back({f.Phase, {}});
      groups[it->second].second.push_back(f);
    }
  }

  // Completed phases first, in completion order; each group is taken once.
  std::vector<const std::vector<taskrunner::ConfigFile>*> order;
  std::vector<bool> taken(groups.size(), false);
  if (state.StateChanges) {
    for (const auto& change : *state.StateChanges) {
      auto it = index.find(change.CompletedPhase);
      // State changes that name a phase without files, or one already placed, are skipped.
      if (it == index.end() || taken[it->second]) continue;
      taken[it->second] = true;
      order.push_back(&groups[it->second].second);
    }
  }
  for (size_t i = 0; i < groups.size(); ++i)
    if (!taken[i]) order.push_back(&groups[i].second);

  std::vector<phaseTasks> out;
  for (const auto* files : order) {
    phaseTasks s = summarizeTasks(*files);
    if (s.slug.empty()) continue;  // files without a phase belong to no row
    out.push_back(std::move(s));
  }
  return out;
}

void printTasks(IO& io, const std::vector<phaseTasks>& summaries) {
  print::Table table;
  table.setAutoWrap(false);
  for (const auto& s : summaries) table.append({titleForm(s.slug), s.print(io.pal())});
  io.out(table.render());
}

}  // namespace qx::cmd::sync
