// Applying schema changes and telling the operator how it went, shared by
// `update`, `update-collections` and `import`.
#include <fmt/format.h>

#include "cmd/schemas/schemas.h"
#include "core/interrupt.h"
#include "dal/schemas.h"
#include "print/sanitize.h"

namespace qx::cmd::schemas {

std::string propertyFailureText(const dal::PropertyFailure& f) {
  if (!f.abandoned) return f.error.message;
  const double waited = std::chrono::duration<double>(f.drained).count();
  return fmt::format("no answer {:g}s after stopping, so it may or may not have been applied", waited);
}

Result<void> applyPropertyChanges(Runner& r, const std::vector<schema::PropertyParams>& changes) {
  IO& io = *r.io;
  const Palette& pal = io.pal();
  dal::PropertyUpdateOptions options;
  // Each failure is shown as its call ends, so they come in the order the
  // calls fail.
  options.onFailure = [&](const dal::PropertyFailure& f) {
    const auto& c = changes[f.index];
    io.out(pal.red(print::caret(fmt::format("unable to update {}::{}::{}::{} because {}", c.ProjectID, c.Source,
                                            c.Collection, c.Key, propertyFailureText(f)))) +
           "\n");
  };
  // Ctrl-C stops starting calls, lets those in flight end and still gives
  // the summary; a second Ctrl-C ends the program at once.
  StopRequest stop;
  options.stop = &stop;
  const auto outcome = [&] {
    InterruptScope interrupts(stop);
    return dal::UpdateSchemaProperties(r.d(), changes, options);
  }();

  // The summary counts the changes that were sent.
  const size_t ok = outcome.succeeded.size();
  if (ok == changes.size() - outcome.notSent.size()) {
    io.out(pal.green(fmt::format("successfully updated {} properties", ok)) + "\n");
  } else if (ok > 0) {
    io.out(pal.yellow(fmt::format(
               "successfully updated {} properties, but failed on the rest (check the errors and try running again)",
               ok)) +
           "\n");
  } else {
    io.out(pal.red("unable to update any properties") + "\n");
  }
  if (!stop.requested()) return {};
  io.out(pal.yellow(fmt::format("interrupted: {} properties not sent", outcome.notSent.size())) + "\n");
  return exitWith(kInterruptedExitStatus);
}

Result<void> applyCollectionChanges(Runner& r, std::vector<schema::Toggle> batch) {
  IO& io = *r.io;
  const size_t n = batch.size();
  schema::ToggleParams params;
  params.Batch = std::move(batch);
  if (auto ok = dal::UpdateSchemaCollections(r.d(), params); !ok) return ok;
  io.out(io.pal().green(fmt::format("successfully updated {} collections", n)) + "\n");
  return {};
}

}  // namespace qx::cmd::schemas
