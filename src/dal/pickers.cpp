/*
 * Interactive pickers that show warehouses or projects as a numbered table and turn the operator's
 * typed row number into the chosen record or ID. Each public picker first sets up an EndLine
 * guard, then handles the empty list and, where allowed, the single-element list before drawing
 * anything. Otherwise it renders a table through warehouseTable or projectTable and loops in ask
 * until it gets a valid index or a read error. The workspace variants resolve the slug to a
 * workspace and its warehouses or projects, hand that list to the plain pickers, and wrap each
 * failure with context.
 */
#include "dal/pickers.h"

#include <fmt/format.h>

#include <cstdint>

#include "clients/database/warehouse_name.h"
#include "core/decimal.h"
#include "dal/projects.h"
#include "dal/warehouses.h"
#include "dal/workspaces.h"
#include "print/print.h"
#include "print/table.h"
#include "print/sanitize.h"

namespace qx::dal {

namespace {

// Writes the empty line that closes every picker, however it ends.
class EndLine {
 public:
  // EndLine keeps a reference to io, so the IO must outlive the guard. Because each picker
  // declares it first, the empty line is written on every return path, including failures.
  explicit EndLine(IO& io) : io_(io) {}
  ~EndLine() { io_.out("\n"); }
  // Copying is deleted so that no copy could write a second empty line.
  EndLine(const EndLine&) = delete;
  EndLine& operator=(const EndLine&) = delete;

 private:
  IO& io_;
};

// Asks until the answer is a row number: 0..count-1, or when allowAll any
// negative number (returned as -1, meaning all). Fails only when reading
// fails.
Result<int64_t> ask(IO& io, std::string_view prompt, size_t count, bool allowAll) {
  // count is converted before subtracting, so a count of 0 would give -1 instead of wrapping
  // around size_t. Example: three rows give last = 2, so only 0, 1 and 2 are accepted.
  const auto last = static_cast<int64_t>(count) - 1;
  for (;;) {
    io.out(prompt);
    auto line = io.readLine();
    if (!line) return std::unexpected(line.error());
    // Every '\n' is removed, not just a trailing one, so "2\n" becomes "2"; any other whitespace
    // is left for parseDecimal to judge.
    std::erase(*line, '\n');
    if (auto n = parseDecimal(*line)) {
      // The in-range test comes before the negative test. With allowAll, an answer of -5 returns
      // -1, while 3 against a range of 0..2 falls through to the message and the loop asks again.
      if (*n >= 0 && *n <= last) return *n;
      if (allowAll && *n < 0) return -1;
    }
    // A parse failure and an out-of-range number both reach this message; the loop ends only by
    // returning a valid index, -1 or the read error.
    if (allowAll)
      io.out(io.pal().red(fmt::format("please enter a number from -1 - {}\n", last)));
    else
      io.out(io.pal().red(fmt::format("please enter a number from 0-{}\n", last)));
  }
}

// The warehouse table: every row's kind is looked up before anything is
// written, so a failed lookup leaves no half table behind.
Result<std::string> warehouseTable(const DAL& d, const Palette& pal, const std::vector<db::Setting>& warehouses,
                                   bool withAll) {
  // Auto-wrap is off, keeping each record on a single table line.
  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"", "ID", "Kind", "Name", "Enabled"});
  for (size_t i = 0; i < warehouses.size(); ++i) {
    const auto& w = warehouses[i];
    // The kind is looked up once per row. The first failure returns the wrapped error and discards
    // the partial table, which has not been written yet.
    auto kind = GetWarehouseKind(d, w.ID);
    if (!kind) return failWrap("unable to get warehouse kind", kind.error());
    t.append({std::to_string(i), w.ID, print::WarehouseKind(pal, *kind), print::WarehouseName(pal, w),
              print::Flag(pal, w.Enabled.value_or(false))});
  }
  // The "-1" row comes after the numbered rows, matching ask's rule that any negative answer means
  // all.
  if (withAll) t.append({"-1", "", "", pal.yellow("(all)"), ""});
  return t.render();
}

// No DAL is needed because every column comes from the project records, so unlike warehouseTable
// this cannot fail.
std::string projectTable(const Palette& pal, const std::vector<db::Project>& projects, bool withAll) {
  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"", "ID", "Slug"});
  for (size_t i = 0; i < projects.size(); ++i)
    t.append({std::to_string(i), projects[i].ID, pal.cyan(projects[i].Slug)});
  if (withAll) t.append({"-1", "", pal.yellow("(all)")});
  return t.render();
}

constexpr std::string_view kWarehousePrompt = "[?] Pick a warehouse: ";
constexpr std::string_view kProjectPrompt = "[?] Pick a project: ";

}  // namespace

Result<db::Setting> PickWarehouse(const DAL& d, IO& io, const std::vector<db::Setting>& warehouses) {
  EndLine end(io);
  // Even this failure gets the closing empty line, because end is already alive.
  if (warehouses.empty()) return fail("no warehouses to pick from");
  if (warehouses.size() == 1) {
    // A single warehouse is returned without a table or prompt; only its caret-marked ID is
    // announced.
    io.out(io.pal().yellow(fmt::format("Automatically picking only available warehouse: {}\n", print::Caret(warehouses[0].ID))));
    return warehouses[0];
  }
  auto table = warehouseTable(d, io.pal(), warehouses, false);
  if (!table) return std::unexpected(table.error());
  io.out(*table + "\n");
  auto n = ask(io, kWarehousePrompt, warehouses.size(), false);
  if (!n) return std::unexpected(n.error());
  // ask was called without allowAll, so n lies in 0..size-1 and the cast cannot see a negative
  // value.
  return warehouses[static_cast<size_t>(*n)];
}

Result<std::optional<db::Setting>> PickOptionalWarehouse(const DAL& d, IO& io,
                                                         const std::vector<db::Setting>& warehouses) {
  EndLine end(io);
  // Unlike PickWarehouse, a single warehouse is still shown, because answering -1 is a real
  // alternative to it.
  if (warehouses.empty()) return std::optional<db::Setting>{};
  auto table = warehouseTable(d, io.pal(), warehouses, true);
  if (!table) return std::unexpected(table.error());
  io.out(*table + "\n");
  auto n = ask(io, kWarehousePrompt, warehouses.size(), true);
  if (!n) return std::unexpected(n.error());
  // The -1 answer gives the same empty optional as an empty list.
  if (*n < 0) return std::optional<db::Setting>{};
  return std::optional<db::Setting>{warehouses[static_cast<size_t>(*n)]};
}

Result<std::string> PickProjectID(IO& io, const std::vector<db::Project>& projects) {
  EndLine end(io);
  if (projects.empty()) return fail("no projects to pick from");
  if (projects.size() == 1) {
    io.out(io.pal().yellow(fmt::format("Automatically picking only available project: {}\n", print::Caret(projects[0].ID))));
    return projects[0].ID;
  }
  // projectTable cannot fail, so its output is written directly.
  io.out(projectTable(io.pal(), projects, false) + "\n");
  auto n = ask(io, kProjectPrompt, projects.size(), false);
  if (!n) return std::unexpected(n.error());
  return projects[static_cast<size_t>(*n)].ID;
}

Result<std::vector<std::string>> PickProjectIDs(IO& io, const std::vector<db::Project>& projects) {
  EndLine end(io);
  if (projects.empty()) return fail("no projects to pick from");
  if (projects.size() == 1) {
    io.out(io.pal().yellow(fmt::format("Automatically picking only available project: {}\n", print::Caret(projects[0].ID))));
    return std::vector<std::string>{projects[0].ID};
  }
  io.out(projectTable(io.pal(), projects, true) + "\n");
  auto n = ask(io, kProjectPrompt, projects.size(), true);
  if (!n) return std::unexpected(n.error());
  // A non-negative answer gives a one-element vector; -1 falls through to copy every ID in list
  // order.
  if (*n >= 0) return std::vector<std::string>{projects[static_cast<size_t>(*n)].ID};
  std::vector<std::string> all;
  all.reserve(projects.size());
  for (const auto& p : projects) all.push_back(p.ID);
  return all;
}

Result<std::string> PickWarehouseByWorkspace(const DAL& d, IO& io, std::string_view slug, std::string_view kind) {
  auto workspace = GetWorkspace(d, slug);
  if (!workspace) return failWrap("unable to find workspace", workspace.error());
  auto warehouses = GetWorkspaceWarehouses(d, workspace->ID, kind);
  if (!warehouses) return failWrap("unable to find warehouses", warehouses.error());
  auto chosen = PickWarehouse(d, io, *warehouses);
  if (!chosen) return failWrap("unable to pick warehouse", chosen.error());
  // The ID is moved out of the picked record, which is a local copy.
  return std::move(chosen->ID);
}

Result<std::vector<std::string>> PickProjectsByWorkspace(const DAL& d, IO& io, std::string_view slug) {
  auto workspace = GetWorkspace(d, slug);
  if (!workspace) return failWrap("failed to find workspace", workspace.error());
  auto projects = GetWorkspaceProjects(d, workspace->ID);
  if (!projects) return failWrap("failed to find warehouses", projects.error());
  auto chosen = PickProjectIDs(io, *projects);
  if (!chosen) return failWrap("failed to pick warehouse", chosen.error());
  return chosen;
}

}  // namespace qx::dal
