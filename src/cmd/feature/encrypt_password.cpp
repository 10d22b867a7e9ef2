/*
 * Encrypts a warehouse's stored password through the secrets service within the shared cycle,
 * replacing the plain password in its settings map with the returned ciphertext.
 */
#include <nlohmann/json.hpp>

#include "cmd/feature/cycle.h"
#include "cmd/feature/feature.h"
#include "dal/secrets.h"

namespace qx::cmd::feature {

Result<void> EncryptPassword(Runner& r, const EncryptPasswordParams& p) {
  return changeWarehouse(r, p.WarehouseID, "unable to get warehouse settings", [&](db::Setting& w) -> Result<void> {
    if (!w.Settings->is_object()) return fail("warehouse is missing settings");
    nlohmann::json& settings = *w.Settings;
    // --force allows an existing ciphertext to be overwritten, but still needs a string password.
    if (settings.contains("ciphertext") && !p.Force)
      return fail("warehouse password is already encrypted, add --force flag to proceed");
    auto password = settings.find("password");
    if (password == settings.end() || !password->is_string())
      return fail("warehouse settings does not have a string password");
    auto ciphertext = dal::EncryptPassword(r.d(), password->get_ref<const std::string&>());
    if (!ciphertext) return failWrap("unable to encrypt password", ciphertext.error());
    settings["ciphertext"] = std::move(*ciphertext);
    settings["encrypted"] = true;
    // The password is erased only after the ciphertext is stored, so a failed encryption leaves
    // the map unchanged.
    settings.erase("password");
    return {};
  });
}

}  // namespace qx::cmd::feature
