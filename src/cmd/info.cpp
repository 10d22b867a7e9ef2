/*
 * Prints a readable report for one warehouse, or its record as indented JSON with --raw. It finds
 * the warehouse and its workspace, looks up the warehouse kind, and then either redacts stored
 * passwords in memory or decrypts them with --show-password. After that it renders the main table
 * followed by the settings, options, advanced-sync and vacuum sections. Relative times in the
 * report are all measured against a single `now`.
 */
#include "cmd/info.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "clients/database/fields.h"
#include "cmd/shared/warehouse_name.h"
#include "core/decimal.h"
#include "cmd/commands.h"
#include "cmd/shared/choose_warehouse.h"
#include "dal/secrets.h"
#include "dal/warehouses.h"
#include "dal/workspaces.h"
#include "print/duration.h"
#include "print/key_value.h"
#include "print/numbers.h"
#include "print/print.h"
#include "print/table.h"
#include "print/time.h"
#include "wire/codec.h"

namespace qx::cmd {

namespace {

constexpr std::string_view kRedacted = "<REDACTED>";

// A key-and-value table: two columns, no header, every cell left-aligned and
// never wrapped.
// The report's key and value tables, left-aligned.
print::Table keyValueTable() {
  // Takes the shared key-and-value layout and forces every cell to be left-aligned.
  print::Table t = print::keyValueTable();
  t.setAlignLeft();
  return t;
}

std::string heading(const Palette& pal, std::string_view title) { return print::Heading(pal, title) + "\n"; }

// Converts whole seconds from the stored record into the Duration type the printers take.
Duration seconds(int64_t s) { return std::chrono::duration_cast<Duration>(std::chrono::seconds(s)); }

// Replaces the stored password entries of the copy to be printed: redacted
// by default, decrypted with --show-password. Nothing is written back.
Result<void> preparePasswords(const dal::DAL& d, const Palette& pal, nlohmann::json& settings, bool show) {
  // Settings that are not an object are printed as they are.
  if (!settings.is_object()) return {};
  auto ciphertext = settings.find("ciphertext");
  // With --show-password, the ciphertext and the encrypted marker are replaced by a decrypted
  // "password" entry; a decryption failure aborts the report. Without it, the ciphertext is masked
  // in place.
  if (ciphertext != settings.end() && ciphertext->is_string()) {
    if (show) {
      const std::string text = ciphertext->get<std::string>();
      settings.erase("encrypted");
      settings.erase("ciphertext");
      auto plain = dal::DecryptPassword(d, text);
      if (!plain) return failWrap("unable to decrypt password", plain.error());
      settings["password"] = pal.faint(*plain);
    } else {
      *ciphertext = pal.faint(kRedacted);
    }
  }
  // Runs after the ciphertext step, so a password decrypted just above is left alone, and any
  // plaintext password is masked unless --show-password is given.
  auto password = settings.find("password");
  if (!show && password != settings.end() && password->is_string()) *password = pal.faint(kRedacted);
  return {};
}

std::string warehouseTable(const Palette& pal, const db::Setting& w, std::string_view kind, const db::Workspace& ws,
                           const Time& now) {
  auto t = keyValueTable();
  t.append({"Name", print::WarehouseName(pal, w)});
  t.append({"Kind", print::WarehouseKind(pal, kind)});
  t.append({"ID", w.ID});
  // A missing Enabled value is shown as off.
  t.append({"Enabled", print::Flag(pal, w.Enabled.value_or(false))});
  t.append({"Version", std::to_string(w.WarehouseVersion)});
  std::string frequency = pal.yellow("unknown");
  // Frequency is stored in seconds; a missing value prints as "unknown", and a hand-set one gets a
  // "custom" marker.
  if (w.Frequency) {
    frequency = print::Duration(seconds(*w.Frequency));
    if (w.CustomFrequency.value_or(false)) frequency = fmt::format("{} ({})", frequency, pal.magenta("custom"));
  }
  t.append({"Frequency", frequency});
  t.append({"Workspace", fmt::format("{} ({})", ws.Slug, ws.ID)});
  std::string created = print::Time(pal, w.CreatedAt, now);
  if (!w.CreatedBy.empty()) created += " by " + pal.cyan(w.CreatedBy);
  t.append({"Created", created});
  // A zero UpdatedAt means the record has never been updated, so the row is left out.
  if (!w.UpdatedAt.isZero()) t.append({"Last Updated", print::Time(pal, w.UpdatedAt, now)});
  t.append(
      {"Dashboard", print::URL(pal, fmt::format("{}/{}/warehouses/{}/overview", kDashboardBaseURL, ws.Slug, w.ID))});
  return t.render();
}

std::string settingsSection(const Palette& pal, const nlohmann::json& settings) {
  std::string out = heading(pal, "Settings:");
  // The heading is printed even when there are no settings to list.
  if (!settings.is_object() || settings.empty()) return out;
  auto t = keyValueTable();
  // Object members are kept sorted by key bytes.
  for (const auto& [key, value] : settings.items()) t.append({key, settingValueText(value)});
  return out + t.render();
}

std::string dedupeStrategy(const Palette& pal, int64_t window) {
  // 0 and -1 both mean dedupe everything, -2 means dedupe nothing, and any other value is a window
  // in seconds, so 259200 is shown as a 72-hour window.
  if (window == 0 || window == -1) return pal.green("everything");
  if (window == -2) return pal.red("nothing");
  return pal.yellow(fmt::format("only {}", print::Duration(seconds(window))));
}

std::string optionsSection(const Palette& pal, const std::optional<db::Options>& options) {
  const db::Options o = options.value_or(db::Options{});
  auto t = keyValueTable();
  t.append({"Allows Engineer Access", print::Flag(pal, !o.DisallowDirectAccess)});
  t.append({"Nested Objects", print::Flag(pal, o.NestedObjects)});
  // Only positive limits are shown, so both the unset -1 and 0 are hidden.
  if (o.MaxConnections > 0) t.append({"Max Connections", pal.cyan(std::to_string(o.MaxConnections))});
  if (o.EnableDedupeWindow) t.append({"Dedupe Strategy", dedupeStrategy(pal, o.DedupeWindow)});
  if (o.VarcharLimit > 0) t.append({"VARCHAR Limit", print::groupDigits(o.VarcharLimit)});
  if (o.RedshiftEventsDistKeys && !o.RedshiftEventsDistKeys->empty())
    t.append({"Redshift DISTKEY", print::joined(*o.RedshiftEventsDistKeys)});
  if (o.RedshiftEventsSortKeys && !o.RedshiftEventsSortKeys->empty())
    t.append({"Redshift SORTKEY", print::joined(*o.RedshiftEventsSortKeys)});
  return heading(pal, "Options:") + t.render();
}

std::string advancedSyncSection(const Palette& pal, const db::AdvancedSync& a) {
  auto t = keyValueTable();
  t.append({"Enabled", print::Flag(pal, a.Enabled)});
  if (a.Times && !a.Times->empty()) {
    std::vector<int64_t> hours;
    for (const auto& [key, on] : *a.Times)
      if (auto h = parseDecimal(key); on && h) hours.push_back(*h);
    std::sort(hours.begin(), hours.end());
    std::vector<std::string> texts;
    for (auto h : hours) texts.push_back(fmt::format("{:02d}:00", h));
    t.append({"Times (UTC)", print::joined(texts)});
  }
  return heading(pal, "Advanced Sync:") + t.render();
}

std::string vacuumSection(const Palette& pal, const db::Vacuum& v, const Time& now) {
  auto t = keyValueTable();
  t.append({"Enabled", print::Flag(pal, v.Enabled)});
  // The schedule row appears only when a positive interval count is set.
  if (v.IntervalCount > 0)
    t.append({"Frequency", fmt::format("every {} {} ({:02d}:00 UTC)", v.IntervalCount, v.Interval, v.UTCHour)});
  if (v.LastRun) {
    t.append({"Last Run", pal.cyan(v.LastRunARN)});
    t.append({"Started", print::Time(pal, *v.LastRun, now)});
    // A zero next-run time means none could be worked out, so the row is omitted.
    if (auto next = v.NextRun(); !next.isZero()) t.append({"Next Run", print::Time(pal, next, now)});
  }
  return heading(pal, "Vacuum:") + t.render();
}

// The warehouse record together with the workspace it belongs to, which the main table needs for
// its workspace row and dashboard link.
struct Found {
  db::Setting warehouse;
  db::Workspace workspace;
};

Result<Found> findWarehouse(Runner& r, const InfoParams& p) {
  const dal::DAL& d = r.d();
  auto chosen = chooseWarehouse(d, r.prompt(), p.WarehouseID, p.WorkspaceSlug, warehouseRules::kInfo);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // When the picker already returned the full record and its workspace, both fetches below are
  // skipped.
  if (chosen->Picked) return Found{std::move(*chosen->Picked), std::move(*chosen->Workspace)};
  auto w = dal::GetWarehouse(d, chosen->ID);
  if (!w) return failWrap("unable to get warehouse", w.error());
  auto ws = dal::GetWorkspaceByID(d, w->WorkspaceID);
  if (!ws) return failWrap("unable to get workspace", ws.error());
  return Found{std::move(*w), std::move(*ws)};
}

}  // namespace

// Renders a settings value on one line: null as "<nil>", strings without quotes, and arrays and
// objects as space-separated items. For example, [1,"a",true] gives "[1 a true]" and
// {"b":1,"a":null} gives "map[a:<nil> b:1]".
std::string settingValueText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "<nil>";
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Shown the way a number read as a float64 prints, as the report always has.
      return print::formatFloatG(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ' ';
        out += settingValueText(v[i]);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ' ';
        first = false;
        out += key + ":" + settingValueText(item);
      }
      return out + "]";
    }
    default:
      // Any remaining JSON types fall back to their serialized form.
      return v.dump();
  }
}

// Takes `now` as a parameter so that every relative time in one report is measured against the
// same instant.
Result<void> Info(Runner& r, const InfoParams& p, const Time& now) {
  IO& io = *r.io;
  const Palette& pal = io.pal();

  auto found = findWarehouse(r, p);
  if (!found) return std::unexpected(found.error());
  db::Setting& w = found->warehouse;

  auto kind = dal::GetWarehouseKind(r.d(), w.ID);
  if (!kind) return failWrap("unable to get warehouse kind", kind.error());

  // Runs before the --raw branch, so the raw JSON is redacted or decrypted in the same way as the
  // report.
  if (auto ok = preparePasswords(r.d(), pal, w.Settings, p.ShowPassword); !ok) return ok;

  if (p.Raw) {
    // Indented for a person to read: C1 controls escaped too, the same JSON.
    io.out(wire::dump(wire::toValue(w), 2, wire::Audience::Person) + "\n");
    return {};
  }

  std::string report = warehouseTable(pal, w, *kind, found->workspace, now);
  report += settingsSection(pal, w.Settings);
  report += optionsSection(pal, w.Options);
  if (w.AdvancedSync) report += advancedSyncSection(pal, *w.AdvancedSync);
  // The vacuum section appears only for the one kind checked here, even when other warehouses have
  // vacuum data.
  if (w.Vacuum && *kind == "redshift") report += vacuumSection(pal, *w.Vacuum, now);
  io.out(report);
  return {};
}

// The command's entry point, which uses the current time.
Result<void> Info(Runner& r, const InfoParams& p) { return Info(r, p, Time::now()); }

std::unique_ptr<cmdline::Command> newInfoCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("info", "Print high-level information about a warehouse");
  auto p = std::make_shared<InfoParams>();
  auto& f = c->flags();
  f.string(&p->WarehouseID, "warehouse-id", 'w', "", "warehouse");
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses from workspace");
  f.boolean(&p->ShowPassword, "show-password", 0, false, "decrypt and show the password");
  f.boolean(&p->Raw, "raw", 'r', false, "print raw JSON");
  // Positional arguments are ignored, and the shared record keeps the flag targets alive until the
  // command runs.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Info(r, *p); });
  return c;
}

}  // namespace qx::cmd
