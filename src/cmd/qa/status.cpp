#include <fmt/format.h>

#include "cmd/qa/qa.h"
#include "cmd/qa/write.h"
#include "core/decimal.h"
#include "cmd/shared/sync_hint.h"
#include "dal/services.h"
#include "print/quote.h"
#include "print/sanitize.h"
#include "wire/json.h"

namespace qx::cmd::qa {
namespace {

// A service value as one word of a line the operator pastes into a shell; a
// missing value stays empty, as in every other hint.
std::string word(std::string_view v) { return print::hintWord(v); }

}  // namespace

Result<void> Status(QA& q, const std::vector<std::string>& args) {
  IO& io = *q.io;
  if (args.size() != 1) return fail("Unrecognized parameters, just <qaID> is accepted");
  const auto id = parseDecimal(args[0]);
  if (!id) return fail(fmt::format("{} is not a valid QA ID", print::quoted(args[0])));

  auto st = dal::qaService(q.d()).Status(::qx::qa::StatusArgs{.ID = *id});
  if (!st) return failWrap("error getting status for QA run", st.error());

  if (st->IsRunning) return writeOut(io, "QA is still running\n");

  if (st->ExitCode != 0) {
    return writeOut(io, fmt::format("The run finished with exit code {}.\n"
                                    "Run \"pellork {}\" to get more info\n"
                                    "Master run: {}\n"
                                    "QA run: {}\n",
                                    st->ExitCode, word(st->QAARN),
                                    syncHint(kLauncher, st->WarehouseID, st->ProjectID, st->GroupID),
                                    syncHint(kLauncher, st->WarehouseID, st->ProjectID, st->QAGroupID)));
  }

  // The results are the service's own JSON, written for a person: every
  // control character inside texts, C1 ones included, is escaped, so they
  // print safely and still read back as the same JSON.
  if (auto w = writeOut(io, wire::dump(st->Results, 2, wire::Audience::Person) + "\n"); !w)
    return failWrap("error writing to stdout", w.error());
  return {};
}

}  // namespace qx::cmd::qa
