// Connection settings of the Azure SQL warehouses (Database and Data
// Warehouse share one shape), read from a warehouse's free-form settings.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace qx::azuresql {

// The DNS suffix under which Azure SQL servers are reached.
inline constexpr std::string_view kServerDomainSuffix = ".database.windows.net";

struct ConnectionSettings {
  std::string Server;  // the server's name, without the domain suffix
  std::string Database;
  std::string Username;
  std::string Ciphertext;  // the password encrypted by the secrets service
  std::string Password;
};

// Turns a ciphertext into the password.
class Decrypter {
 public:
  virtual ~Decrypter() = default;
  virtual Result<std::string> Decrypt(std::string_view ciphertext) = 0;
};

// Reads "server", "database", "username", "ciphertext" and "password" from
// the settings; a number or bool counts as its text form, null as empty.
// Server, Database and Username must not be empty (the error names the
// field). With a decrypter and a ciphertext, Password becomes the decrypted
// ciphertext.
Result<ConnectionSettings> ParseConnectionSettings(const nlohmann::json& settings, Decrypter* decrypter);

// The server's host name: its name and the domain suffix.
std::string Hostname(const ConnectionSettings& s);

}  // namespace qx::azuresql
