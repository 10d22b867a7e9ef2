/*
 * Builds the `cli` command's SQL client session. Cli resolves the warehouse, loads its record and
 * kind, and stops at a warehouse that disallows direct access unless the bypass flag is set. It
 * then picks one builder by kind. Each builder reads the warehouse's JSON settings, gets the
 * password through getPassword, prints a closing hint and returns ContainerArgs that keep secrets
 * apart from the command line. runContainer then starts the builder's image, or the default one
 * when the builder names none.
 */
#include "cmd/cli.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <optional>

#include "aws/s3.h"
#include "dal/azuresql.h"
#include "cmd/shared/choose_warehouse.h"
#include "cmd/commands.h"
#include "core/base64.h"
#include "dal/secret_decrypter.h"
#include "dal/secrets.h"
#include "dal/warehouses.h"
#include "print/sanitize.h"

namespace qx::cmd {
namespace {

// Printed only once the bypass flag has let a warehouse with DisallowDirectAccess through.
constexpr std::string_view kRegulationBanner =
    "\n"
    "==== CAUTION ====\n"
    "This customer has specifically asked us not to access their\n"
    "Warehouse arbitrarily. --bypass-customer-regulation should\n"
    "only be used with *explicit* consent from a stakeholder at\n"
    "the customer company.\n"
    "Proceed with caution!\n"
    "==== CAUTION ====\n"
    "\n";

// A connection setting; only a text counts, any other value is missing.
std::optional<std::string> textSetting(const nlohmann::json& settings, const char* key) {
  // Settings that are not an object count as having no keys.
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(key);
  // A number or boolean under the key counts as missing; postgresPort checks for numbers on its
  // own.
  if (it == settings.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first missing key of the list fails with its message.
struct Required {
  const char* key;
  const char* missing;
};

// Values come back in the order of `keys`, so for {username, hostname, database} index 1 is the
// hostname.
Result<std::vector<std::string>> requireAll(const nlohmann::json& settings, std::initializer_list<Required> keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    auto v = textSetting(settings, k.key);
    // Only the first missing key is reported; the keys after it are not checked.
    if (!v) return fail(k.missing);
    out.push_back(std::move(*v));
  }
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool subDelim(unsigned char c) { return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos; }

// Percent-encodes every byte outside the unreserved characters and `keep`.
template <class Keep>
std::string percentEncode(std::string_view s, Keep keep) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c) || keep(c)) {
      out += static_cast<char>(c);
    } else {
      // Each byte becomes two uppercase hex digits: a space becomes %20, and each byte of a
      // multibyte character is encoded on its own.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// postgres://<user>@<host>:<port>/<database>; the password travels apart.
std::string postgresURL(std::string_view user, std::string_view host, std::string_view port, std::string_view db) {
  // Encoding '@' and ':' keeps a user such as "a@b" (sent as "a%40b") from ending the userinfo
  // early.
  auto userinfo = percentEncode(user, [](unsigned char c) { return subDelim(c); });
  // Host and port are encoded together and keep ':' and brackets, so "[::1]" with port 5432 stays
  // "[::1]:5432".
  auto hostport = percentEncode(fmt::format("{}:{}", host, port),
                                [](unsigned char c) { return subDelim(c) || c == ':' || c == '[' || c == ']'; });
  // The database keeps '/' and the other path characters, while '?' and '#' are encoded so they
  // start no query or fragment.
  auto path = percentEncode(db, [](unsigned char c) {
    return std::string_view("$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
  });
  return fmt::format("postgres://{}@{}/{}", userinfo, hostport, path);
}

void hint(Runner& r, std::string_view text) { r.io->out(std::string(text) + "\n"); }

// Used by both Azure SQL kinds. Server, user and database go as plain -e options, and only the
// password goes into the env file.
Result<ContainerArgs> azureCLIArgs(Runner& r, const nlohmann::json& settings) {
  dal::SecretServiceDecrypter decrypter(r.d());
  auto s = azuresql::ParseConnectionSettings(settings, &decrypter);
  if (!s) return std::unexpected(s.error());
  hint(r, "mssql-cli - REMEMBER: When done, close your connection typing \"\\q\"");
  ContainerArgs c;
  c.dockerArgs = {"-e", fmt::format("MSSQL_CLI_SERVER={}", azuresql::Hostname(*s)),
                  "-e", fmt::format("MSSQL_CLI_USER={}", s->Username),
                  "-e", fmt::format("MSSQL_CLI_DATABASE={}", s->Database)};
  c.secrets = {{"MSSQL_CLI_PASSWORD", s->Password}};
  c.args = {"mssql-cli"};
  return c;
}

}  // namespace

// A ciphertext wins even when a plain password is also set, and a failure to decrypt it is
// returned without trying "password".
Result<std::string> getPassword(Runner& r, const nlohmann::json& settings) {
  if (auto ciphertext = textSetting(settings, "ciphertext")) return dal::DecryptPassword(r.d(), *ciphertext);
  if (auto password = textSetting(settings, "password")) return *password;
  return fail("missing password");
}

Result<std::string> getSharedBigqueryCredentials(Runner& r) {
  aws::SessionOptions options;
  // The session takes only the environment from the runner; the region and retry count are fixed
  // here.
  options.region = std::string(kSharedCredentialsRegion);
  options.maxRetries = kSharedCredentialsMaxRetries;
  aws::S3 s3(aws::Session(r.d().Session.env(), options));
  return s3.getObject(kSharedCredentialsBucket, kSharedCredentialsKey);
}

// The port of a Postgres or Redshift warehouse: a text as it is, a whole
// number in its decimal form (warehouses store it either way, and info shows
// both); missing, or anything else, is 5432.
static std::string postgresPort(const nlohmann::json& settings) {
  // A text port is returned untouched, even when it is empty or not numeric.
  if (auto text = textSetting(settings, "port")) return *text;
  if (settings.is_object()) {
    auto it = settings.find("port");
    // A port stored as the number 5433 gives "5433"; a negative number is printed with its sign by
    // the next line.
    if (it != settings.end() && it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
    if (it != settings.end() && it->is_number_integer()) return std::to_string(it->get<int64_t>());
  }
  // Floats, booleans and a missing key all fall back to the default 5432.
  return "5432";
}

Result<ContainerArgs> postgresCLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  // The password is checked first, so its absence is reported before any missing username,
  // hostname or database.
  auto password = getPassword(r, settings);
  if (!password) return std::unexpected(password.error());
  auto v = requireAll(settings, {{"username", "Missing username"},
                                 {"hostname", "Missing hostname"},
                                 {"database", "Missing database"}});
  if (!v) return std::unexpected(v.error());
  const std::string port = postgresPort(settings);
  hint(r, "pgcli - REMEMBER: When done, close your connection typing \"\\q\"");
  ContainerArgs c;
  c.secrets = {{"PGPASSWORD", *password}};
  c.args = {"pgcli", postgresURL((*v)[0], (*v)[1], port, (*v)[2])};
  return c;
}

Result<ContainerArgs> snowflakeCLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  auto password = getPassword(r, settings);
  if (!password) return std::unexpected(password.error());
  auto v = requireAll(settings, {{"username", "Missing username"},
                                 {"account", "Missing account"},
                                 {"warehouse", "Missing warehouse"},
                                 {"database", "Missing database"}});
  if (!v) return std::unexpected(v.error());
  const auto& [username, account, warehouse, database] = std::tie((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  hint(r, "snowsql - REMEMBER: When done, close your connection typing \"!exit\"");
  ContainerArgs c;
  c.secrets = {{"SNOWSQL_PWD", *password}};
  c.args = {"snowsql", "--accountname", account, "--dbname", database, "--warehouse", warehouse, "--username", username};
  return c;
}

Result<ContainerArgs> bigQueryCLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  auto credentials = getPassword(r, settings);
  // Only a warehouse without any stored password falls back to the shared
  // credentials; one whose password cannot be read fails.
  if (!credentials && credentials.error().message == "missing password")
    credentials = getSharedBigqueryCredentials(r);
  if (!credentials) return std::unexpected(credentials.error());
  // This is checked only after the credentials, so a credentials failure hides a missing
  // gc-project.
  auto project = textSetting(settings, "gc-project");
  if (!project) return fail("Project not found");
  hint(r, "bqcli - REMEMBER: When done, close your connection typing \"exit\"");
  ContainerArgs c;
  // Encoded before it goes into the env file; runContainer refuses any secret that holds a line
  // break.
  c.secrets = {{"GC_TOKEN", base64Encode(*credentials)}};
  c.args = {"bqcli", "--project_id", *project};
  return c;
}

Result<ContainerArgs> db2CLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  auto password = getPassword(r, settings);
  if (!password) return std::unexpected(password.error());
  // Unlike postgresCLIArgs, the port must be a text setting here; a numeric port fails with
  // "Missing port".
  auto v = requireAll(settings, {{"username", "Missing username"},
                                 {"port", "Missing port"},
                                 {"hostname", "Missing hostname"},
                                 {"database", "Missing database"}});
  if (!v) return std::unexpected(v.error());
  const auto& [username, port, hostname, database] = std::tie((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  // The DB2 client reads the password only from the connection string, and
  // reads no password variable of its own. So the password goes into the
  // container through the env file like every other secret, and the image's
  // shell puts the connection string together there: the text around the
  // password, quoted for that shell, and the variable in double quotes, so
  // neither the password nor anything around it is read as shell syntax.
  std::string before = fmt::format("HOSTNAME={};PORT={};DATABASE={};PROTOCOL=TCPIP;UID={};PWD=", hostname, port,
                                   database, username);
  std::string after;
  // SECURITY is added only when it is set as text; otherwise the string ends right after the
  // password.
  if (auto security = textSetting(settings, "security")) after = fmt::format(";SECURITY={}", *security);
  hint(r, "db2cli - REMEMBER: When done, close your connection typing \"quit\"");
  ContainerArgs c;
  c.secrets = {{std::string(kDB2PasswordVariable), *password}};
  // The three pieces touch with no spaces, so the shell joins them into one -connstring argument,
  // and exec lets db2cli replace the shell.
  c.args = {"sh", "-c",
            fmt::format("exec db2cli execsql -connstring {}\"${}\"{}", print::shellQuoted(before), kDB2PasswordVariable,
                        print::shellQuoted(after))};
  return c;
}

Result<ContainerArgs> azuresqldbCLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  return azureCLIArgs(r, settings);
}

Result<ContainerArgs> azuresqldwCLIArgs(Runner& r, const CliParams&, const nlohmann::json& settings) {
  return azureCLIArgs(r, settings);
}

Result<void> Cli(Runner& r, const CliParams& p) {
  IO& io = *r.io;
  // Fails before any database read when neither an ID nor a slug is given.
  auto chosen = chooseWarehouse(r, p.WarehouseID, p.WorkspaceSlug);
  if (!chosen) return std::unexpected(chosen.error());
  const std::string& warehouseID = *chosen;

  auto warehouse = dal::GetWarehouse(r.d(), warehouseID);
  if (!warehouse) return std::unexpected(warehouse.error());
  auto kind = dal::GetWarehouseKind(r.d(), warehouseID);
  if (!kind) return std::unexpected(kind.error());

  // Missing Options means no restriction; this check runs before any password is read or
  // decrypted.
  if (warehouse->Options && warehouse->Options->DisallowDirectAccess) {
    if (!p.BypassCustomerRegulation) return fail("The customer does not allow this operation");
    io.out(kRegulationBanner);
  }

  using Builder = Result<ContainerArgs> (*)(Runner&, const CliParams&, const nlohmann::json&);
  Builder build = nullptr;
  // Kinds must match exactly, and redshift shares the Postgres builder. Any other kind fails
  // before a secret is read.
  if (*kind == "postgres" || *kind == "redshift") build = postgresCLIArgs;
  else if (*kind == "snowflake") build = snowflakeCLIArgs;
  else if (*kind == "bigquery") build = bigQueryCLIArgs;
  else if (*kind == "db2") build = db2CLIArgs;
  else if (*kind == "azuresqldb") build = azuresqldbCLIArgs;
  else if (*kind == "azuresqldw") build = azuresqldwCLIArgs;
  else return fail("unrecognized warehouse kind: " + *kind);

  auto container = build(r, p, warehouse->Settings);
  if (!container) return std::unexpected(container.error());
  std::string image = container->image;
  // An empty image from the builder selects the default SQL-clients image in the configured
  // registry.
  if (image.empty()) image = fmt::format("{}/{}", kSQLClientsRegistry, kSQLClientsImage);
  // A terminating signal during the session ends the process inside runContainer instead of
  // returning here.
  return runContainer(io, p, image, *container);
}

std::unique_ptr<cmdline::Command> newCliCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("cli", "Connects to a warehouse");
  // Shared, so the flag targets (pointers into this object) stay alive as long as the run callback
  // holds it.
  auto p = std::make_shared<CliParams>();
  auto& f = c->flags();
  f.string(&p->WorkspaceSlug, "workspace-slug", 'W', "", "will show a picker for warehouses/projects from workspace");
  f.string(&p->WarehouseID, "warehouse-id", 'w', "", "warehouse");
  f.boolean(&p->IgnoreTimeout, "ignore-timeout", 'i', false,
            fmt::format("Use this flag to ignore the default container timeout of {} hours", kContainerTimeoutHours));
  f.boolean(&p->BypassCustomerRegulation, "bypass-customer-regulation", 0, false,
            "Use it to bypass customer regulation. Do not use it unless you know what are you doing");
  // The runner is captured by reference and must outlive the returned command.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return Cli(r, *p); });
  return c;
}

}  // namespace qx::cmd
