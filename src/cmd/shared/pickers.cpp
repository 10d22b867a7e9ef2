/*
 * Interactive choice of warehouses and projects. Each picker creates an EndLine first, so the
 * closing empty line is shown on every return path. A single-item list is taken without asking,
 * except by the optional warehouse picker. Otherwise a numbered table is rendered and shown, and
 * ask loops on the Prompter until the answer is in range. The returned number indexes the caller's
 * list directly. A value of -1 stands for all, when that is allowed.
 */
#include "cmd/shared/pickers.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/decimal.h"
#include "dal/projects.h"
#include "dal/warehouses.h"
#include "dal/workspaces.h"
#include "print/print.h"
#include "print/sanitize.h"
#include "print/table.h"
#include "cmd/shared/warehouse_name.h"

namespace qx::cmd {

namespace {

// Shows the empty line that closes every picker, however it ends.
class EndLine {
 public:
  explicit EndLine(Prompter& p) : p_(p) {}
  // The line is shown from the destructor, so it also appears after failures and early returns.
  ~EndLine() { p_.show("\n"); }
  EndLine(const EndLine&) = delete;
  EndLine& operator=(const EndLine&) = delete;

 private:
  Prompter& p_;
};

// Asks until the answer is a row number: 0..count-1, or when allowAll any
// negative number (returned as -1, meaning all). Fails only when reading
// fails.
Result<int64_t> ask(Prompter& p, std::string_view prompt, size_t count, bool allowAll) {
  // Callers only ask with at least two rows, or at least one for the optional picker, so last is
  // never below 0.
  const auto last = static_cast<int64_t>(count) - 1;
  for (;;) {
    p.show(prompt);
    auto line = p.readAnswer();
    if (!line) return std::unexpected(line.error());
    // Every line feed is removed. Any other character, such as a CR, makes parseDecimal reject the
    // answer.
    std::erase(*line, '\n');
    if (auto n = parseDecimal(*line)) {
      // Example with three rows: "2" returns 2, while "3" asks again. "-5" returns -1 when all is
      // allowed and asks again otherwise.
      if (*n >= 0 && *n <= last) return *n;
      if (allowAll && *n < 0) return -1;
    }
    if (allowAll)
      p.show(p.pal().red(fmt::format("please enter a number from -1 - {}\n", last)));
    else
      p.show(p.pal().red(fmt::format("please enter a number from 0-{}\n", last)));
  }
}

// The warehouse table: every row's kind is looked up before anything is
// shown, so a failed lookup leaves no half table behind.
Result<std::string> warehouseTable(const dal::DAL& d, const Palette& pal, const std::vector<db::Setting>& warehouses,
                                   bool withAll) {
  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"", "ID", "Kind", "Name", "Enabled"});
  for (size_t i = 0; i < warehouses.size(); ++i) {
    const auto& w = warehouses[i];
    // Each row needs its own kind lookup. The first failure returns the wrapped error, and nothing
    // has been shown by then.
    auto kind = dal::GetWarehouseKind(d, w.ID);
    if (!kind) return failWrap("unable to get warehouse kind", kind.error());
    t.append({std::to_string(i), w.ID, print::WarehouseKind(pal, *kind), print::WarehouseName(pal, w),
              print::Flag(pal, w.Enabled.value_or(false))});
  }
  // The extra "-1" row matches the negative answer that ask maps to all.
  if (withAll) t.append({"-1", "", "", pal.yellow("(all)"), ""});
  return t.render();
}

std::string projectTable(const Palette& pal, const std::vector<db::Project>& projects, bool withAll) {
  print::Table t;
  t.setAutoWrap(false);
  t.setHeader({"", "ID", "Slug"});
  for (size_t i = 0; i < projects.size(); ++i)
    t.append({std::to_string(i), projects[i].ID, pal.cyan(projects[i].Slug)});
  if (withAll) t.append({"-1", "", pal.yellow("(all)")});
  return t.render();
}

void showOnlyChoice(Prompter& p, std::string_view what, std::string_view id) {
  p.show(p.pal().yellow(fmt::format("Automatically picking only available {}: {}\n", what, print::caret(id))));
}

constexpr std::string_view kWarehousePrompt = "[?] Pick a warehouse: ";
constexpr std::string_view kProjectPrompt = "[?] Pick a project: ";

}  // namespace

Result<db::Setting> PickWarehouse(const dal::DAL& d, Prompter& p, const std::vector<db::Setting>& warehouses) {
  EndLine end(p);
  // The EndLine is already in place, so this failure also shows the empty line.
  if (warehouses.empty()) return fail("no warehouses to pick from");
  if (warehouses.size() == 1) {
    showOnlyChoice(p, "warehouse", warehouses[0].ID);
    return warehouses[0];
  }
  auto table = warehouseTable(d, p.pal(), warehouses, false);
  if (!table) return std::unexpected(table.error());
  p.show(*table + "\n");
  auto n = ask(p, kWarehousePrompt, warehouses.size(), false);
  if (!n) return std::unexpected(n.error());
  // The cast is valid because ask only returns 0..size-1 when all is not allowed.
  return warehouses[static_cast<size_t>(*n)];
}

Result<std::optional<db::Setting>> PickOptionalWarehouse(const dal::DAL& d, Prompter& p,
                                                         const std::vector<db::Setting>& warehouses) {
  EndLine end(p);
  // An empty list gives none without showing a table. The empty line is still shown.
  if (warehouses.empty()) return std::optional<db::Setting>{};
  auto table = warehouseTable(d, p.pal(), warehouses, true);
  if (!table) return std::unexpected(table.error());
  p.show(*table + "\n");
  auto n = ask(p, kWarehousePrompt, warehouses.size(), true);
  if (!n) return std::unexpected(n.error());
  // A negative answer means all warehouses, which is returned as an empty optional.
  if (*n < 0) return std::optional<db::Setting>{};
  return std::optional<db::Setting>{warehouses[static_cast<size_t>(*n)]};
}

Result<std::string> PickProjectID(Prompter& p, const std::vector<db::Project>& projects) {
  EndLine end(p);
  if (projects.empty()) return fail("no projects to pick from");
  if (projects.size() == 1) {
    showOnlyChoice(p, "project", projects[0].ID);
    return projects[0].ID;
  }
  p.show(projectTable(p.pal(), projects, false) + "\n");
  auto n = ask(p, kProjectPrompt, projects.size(), false);
  if (!n) return std::unexpected(n.error());
  return projects[static_cast<size_t>(*n)].ID;
}

Result<std::vector<std::string>> PickProjectIDs(Prompter& p, const std::vector<db::Project>& projects) {
  EndLine end(p);
  if (projects.empty()) return fail("no projects to pick from");
  if (projects.size() == 1) {
    showOnlyChoice(p, "project", projects[0].ID);
    return std::vector<std::string>{projects[0].ID};
  }
  p.show(projectTable(p.pal(), projects, true) + "\n");
  auto n = ask(p, kProjectPrompt, projects.size(), true);
  if (!n) return std::unexpected(n.error());
  // An answer of zero or more picks one project. The -1 answer falls through to all IDs in list
  // order.
  if (*n >= 0) return std::vector<std::string>{projects[static_cast<size_t>(*n)].ID};
  std::vector<std::string> all;
  all.reserve(projects.size());
  for (const auto& proj : projects) all.push_back(proj.ID);
  return all;
}

Result<std::vector<std::string>> PickProjectsByWorkspace(const dal::DAL& d, Prompter& p, std::string_view slug) {
  // The slug is resolved to a workspace ID first, because the project lookup is by ID.
  auto workspace = dal::GetWorkspace(d, slug);
  if (!workspace) return failWrap("failed to find workspace", workspace.error());
  auto projects = dal::GetWorkspaceProjects(d, workspace->ID);
  if (!projects) return failWrap("failed to find warehouses", projects.error());
  auto chosen = PickProjectIDs(p, *projects);
  if (!chosen) return failWrap("failed to pick warehouse", chosen.error());
  return chosen;
}

}  // namespace qx::cmd
