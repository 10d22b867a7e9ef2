#include "cmd/feature/cycle.h"

#include <string>
#include <vector>

#include "dal/warehouses.h"

namespace qx::cmd::feature {
namespace {

// The password texts a record holds, as read or as changed.
void collectSecrets(const db::Setting& w, std::vector<std::string>& out) {
  if (!w.Settings.is_object()) return;
  for (const char* key : {"password", "ciphertext"}) {
    auto it = w.Settings.find(key);
    if (it != w.Settings.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out.push_back(it->get<std::string>());
  }
}

// A service that quotes the record in its refusal must not put a password
// or its ciphertext into the program's error output.
Error redact(Error e, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets)
    for (size_t at = e.message.find(secret); at != std::string::npos; at = e.message.find(secret, at)) {
      e.message.replace(at, secret.size(), "<REDACTED>");
      at += 10;
    }
  return e;
}

}  // namespace

Result<void> changeWarehouse(Runner& r, std::string_view warehouseID, std::string_view readMessage,
                             const std::function<Result<void>(db::Setting&)>& change) {
  if (warehouseID.empty()) return fail("warehouse ID is required");
  auto warehouse = dal::GetWarehouse(r.d(), warehouseID);
  if (!warehouse) return failWrap(readMessage, warehouse.error());
  std::vector<std::string> secrets;
  collectSecrets(*warehouse, secrets);
  if (auto ok = change(*warehouse); !ok) return ok;
  collectSecrets(*warehouse, secrets);
  if (auto ok = dal::UpdateWarehouse(r.d(), *warehouse); !ok)
    return failWrap("unable to update warehouse settings", redact(ok.error(), secrets));
  r.io->out(r.io->pal().green("warehouse settings updated") + "\n");
  return {};
}

db::Options& optionsOf(db::Setting& w) {
  if (!w.Options) w.Options.emplace();
  return *w.Options;
}

}  // namespace qx::cmd::feature
