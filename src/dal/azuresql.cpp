/*
 * Decodes a warehouse's free-form settings into connection settings. Each of five keys is read as
 * text through weakText, three of them are then required, and a decrypter given with a ciphertext
 * replaces the password. The first failure met is returned, and no partial settings come back.
 */
#include "dal/azuresql.h"

#include "wire/json.h"

namespace qx::azuresql {
namespace {

// A setting's value as text, converting scalars the way a weak decoder does.
Result<std::string> weakText(const nlohmann::json& settings, const char* key) {
  auto it = settings.find(key);
  // A missing key and JSON null both give empty text, so absence only fails later, and only for
  // the three required fields.
  if (it == settings.end() || it->is_null()) return std::string();
  switch (it->type()) {
    case nlohmann::json::value_t::string: return it->get<std::string>();
    case nlohmann::json::value_t::boolean: return std::string(it->get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer: return std::to_string(it->get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(it->get<uint64_t>());
    // Floats use the wire formatter; std::to_string would print fixed six decimals (1.5 as
    // 1.500000).
    case nlohmann::json::value_t::number_float: return wire::formatFloat(it->get<double>());
    default: return fail(std::string("unable to decode connection settings: '") + key + "' is not a text");
  }
}

}  // namespace

Result<ConnectionSettings> ParseConnectionSettings(const nlohmann::json& settings, Decrypter* decrypter) {
  // Null settings count as an empty object, so they fail later with "Server is required" rather
  // than with "not a map".
  if (!settings.is_null() && !settings.is_object()) return fail("unable to decode connection settings: not a map");
  static const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& m = settings.is_object() ? settings : empty;

  ConnectionSettings s;
  struct Member {
    const char* key;
    std::string ConnectionSettings::*field;
  };
  // Pointers to members let one loop decode every key into its own field; the first key whose
  // value is not text ends the parse.
  for (auto [key, field] : {Member{"server", &ConnectionSettings::Server}, Member{"database", &ConnectionSettings::Database},
                            Member{"username", &ConnectionSettings::Username},
                            Member{"ciphertext", &ConnectionSettings::Ciphertext},
                            Member{"password", &ConnectionSettings::Password}}) {
    auto v = weakText(m, key);
    if (!v) return std::unexpected(v.error());
    s.*field = std::move(*v);
  }
  for (auto [name, value] : {std::pair{"Server", &s.Server}, std::pair{"Database", &s.Database},
                             std::pair{"Username", &s.Username}})
    if (value->empty()) return fail(std::string("invalid connection settings: ") + name + " is required");

  // A plain "password" value is kept unless a ciphertext is present; a failed decryption fails the
  // whole parse instead of falling back to it.
  if (decrypter && !s.Ciphertext.empty()) {
    auto plain = decrypter->Decrypt(s.Ciphertext);
    if (!plain) return std::unexpected(plain.error());
    s.Password = std::move(*plain);
  }
  return s;
}

std::string Hostname(const ConnectionSettings& s) { return s.Server + std::string(kServerDomainSuffix); }

}  // namespace qx::azuresql
