/*
 * Implements update and update-collections. Each checks its flags, reads the selected schemas
 * through selectSchemas and builds only the changes that differ from the current state. It then
 * prints them as a table and, unless it is a dry run, sends them with applyPropertyChanges or
 * applyCollectionChanges. When nothing differs, it prints a notice and sends nothing.
 */
#include "cmd/schemas/schemas.h"
#include "print/sanitize.h"
#include "print/table.h"

namespace qx::cmd::schemas {
namespace {

std::string stateWord(bool enabled) { return enabled ? "enabled" : "disabled"; }

// The change table's title line and frame; long cells wrap.
std::string changeTable(const Palette& pal, print::Table& t) {
  return pal.cyan("Changes to apply will be highlighted in color:") + "\n\n" + t.render() + "\n";
}

}  // namespace

Result<void> Update(Runner& r, const Params& p, const UpdateParams& up) {
  IO& io = *r.io;
  // At least one action is required. --type may be combined with --enable or with --disable, but
  // those two exclude each other.
  if (!up.Enable && !up.Disable && up.Type.empty()) return fail("specify either enable, disable or type to apply changes");
  if (up.Enable && up.Disable) return fail("use only enable or disable, not both");
  auto schemas = selectSchemas(r, p);
  if (!schemas) return failWrap("unable to get schemas", schemas.error());

  // The service's order of schemas; properties by name.
  std::vector<schema::PropertyParams> changes;
  for (const auto& s : *schemas) {
    // A schema with no properties map yields no property changes.
    if (!s.Properties) continue;
    for (const auto& [name, prop] : *s.Properties) {
      // Each change starts as a copy of the property's current values, so fields the flags leave
      // alone are sent unchanged. For example, --type alone keeps Enabled as it is.
      schema::PropertyParams c;
      c.WarehouseID = s.WarehouseID;
      c.ProjectID = s.ProjectID;
      c.Source = s.Source;
      c.Collection = s.Collection;
      c.Key = name;
      c.Enabled = prop.Enabled;
      c.Type = prop.Type;
      c.ValueReceived = prop.ValueReceived;
      c.LastSeenAt = prop.LastSeenAt;
      bool changed = false;
      // A type equal to the current one is not a change. For example, --type string --enable on a
      // property that is already string and enabled adds nothing.
      if (!up.Type.empty() && up.Type != prop.Type) {
        c.Type = up.Type;
        changed = true;
      }
      // --enable only flips disabled properties and --disable only enabled ones. A property
      // already in the asked state is left out unless its type changes.
      if (up.Enable && !prop.Enabled) {
        c.Enabled = true;
        changed = true;
      } else if (up.Disable && prop.Enabled) {
        c.Enabled = false;
        changed = true;
      }
      if (changed) changes.push_back(std::move(c));
    }
  }
  if (changes.empty()) {
    io.out(io.pal().yellow("no changes detected") + "\n");
    return {};
  }

  const Palette& pal = io.pal();
  print::Table t;
  t.setHeader({"Project", "Source", "Collection", "Warehouse", "Property", "Type", "Enabled"});
  for (const auto& c : changes) {
    const std::string type = print::caret(c.Type);
    const std::string state = stateWord(c.Enabled);
    // The type cell is cyan whenever --type was given. The state cell is coloured only when
    // --enable or --disable was given: green for enabled, red for disabled.
    t.append({print::caret(c.ProjectID), print::caret(c.Source), print::caret(c.Collection),
              print::caret(c.WarehouseID), print::caret(c.Key), up.Type.empty() ? type : pal.cyan(type),
              !(up.Enable || up.Disable) ? state : (c.Enabled ? pal.green(state) : pal.red(state))});
  }
  io.out(changeTable(pal, t));

  if (up.DryRun) {
    io.out(pal.yellow("dry run: changes will not be saved") + "\n");
    return {};
  }
  return applyPropertyChanges(r, changes);
}

Result<void> UpdateCollections(Runner& r, const Params& p, const UpdateCollectionsParams& up) {
  IO& io = *r.io;
  if (!up.Enable && !up.Disable) return fail("specify either enable or disable to apply changes");
  if (up.Enable && up.Disable) return fail("use only enable or disable, not both");
  auto schemas = selectSchemas(r, p);
  if (!schemas) return failWrap("unable to get schemas", schemas.error());

  std::vector<schema::Toggle> batch;
  for (const auto& s : *schemas) {
    schema::Toggle t;
    t.ProjectID = s.ProjectID;
    t.Collection = s.Collection;
    t.WarehouseID = s.WarehouseID;
    bool changed = false;
    // Only collections whose enabled state differs from the asked one go into the batch.
    if (up.Enable && !s.Enabled) {
      t.Enabled = true;
      changed = true;
    } else if (up.Disable && s.Enabled) {
      changed = true;
    }
    if (changed) batch.push_back(std::move(t));
  }
  if (batch.empty()) {
    io.out(io.pal().yellow("no changes detected") + "\n");
    return {};
  }

  const Palette& pal = io.pal();
  print::Table t;
  t.setHeader({"Project", "Collection", "Warehouse", "Enabled"});
  for (const auto& c : batch) {
    const std::string state = stateWord(c.Enabled);
    t.append({print::caret(c.ProjectID), print::caret(c.Collection), print::caret(c.WarehouseID),
              c.Enabled ? pal.green(state) : pal.red(state)});
  }
  io.out(changeTable(pal, t));

  if (up.DryRun) {
    io.out(pal.yellow("dry run: changes will not be saved") + "\n");
    return {};
  }
  // The whole batch goes out in one call; its error is returned as is.
  return applyCollectionChanges(r, std::move(batch));
}

}  // namespace qx::cmd::schemas
