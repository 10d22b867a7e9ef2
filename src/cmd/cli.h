// `cli`: an interactive SQL client session on a warehouse. The client that
// fits the warehouse's kind runs in a throw-away container ("sudo docker run
// ... --rm") attached to the operator's terminal. Passwords and credentials
// reach the container through a private env file (a named pipe) that exists
// only until the docker client has read it, never through the command line,
// which every local user can read in the process list. The DB2 client takes
// its password only inside the connection string: that string is put
// together inside the container, from the password's variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cmd/runner.h"
#include "core/result.h"

namespace qx::cmd {

// Sessions are stopped after this long unless --ignore-timeout is given.
inline constexpr int kContainerTimeoutHours = 12;

// Where the SQL-clients image comes from (a deployment setting), and the
// image used when a kind names none of its own.
inline constexpr std::string_view kSQLClientsRegistry = "registry.doraredevi.internal";
inline constexpr std::string_view kSQLClientsImage = "warehouse-sql-clients:latest";

// The shared BigQuery credentials, for warehouses that store none of their own.
inline constexpr std::string_view kSharedCredentialsBucket = "telvanelabs-high-load-secrets-production";
inline constexpr std::string_view kSharedCredentialsKey = "warehouses/bqcli";
inline constexpr std::string_view kSharedCredentialsRegion = "us-west-2";
inline constexpr int kSharedCredentialsMaxRetries = 10;

// The variable that carries a DB2 warehouse's password into the container,
// where the shell puts it into the client's connection string.
inline constexpr std::string_view kDB2PasswordVariable = "QUORVEX_DB2_PWD";

struct CliParams {
  std::string WorkspaceSlug;
  std::string WarehouseID;
  bool IgnoreTimeout = false;
  bool BypassCustomerRegulation = false;
};

// One environment setting of the client inside the container.
struct EnvSetting {
  std::string name;
  std::string value;
};

// What a kind's builder gives: the image (empty: the default one), the
// container options before it (non-secret settings as "-e NAME=value"), the
// secret settings (passed in the env file) and the client's command line.
struct ContainerArgs {
  std::string image;
  std::vector<std::string> dockerArgs;
  std::vector<EnvSetting> secrets;
  std::vector<std::string> args;
};

// Opens the session and waits for it to end. The client's exit status is not
// reported; a failure to start "sudo" is. A SIGTERM, SIGHUP or SIGQUIT during
// the session ends the program (see runContainer).
Result<void> Cli(Runner& r, const CliParams& p);

// The warehouse password: the decrypted "ciphertext" when it holds a text,
// else "password", else the error "missing password".
Result<std::string> getPassword(Runner& r, const nlohmann::json& settings);

// The shared BigQuery credentials, read from S3 through a session of their
// own (us-west-2, up to 10 retries, the default credential chain).
Result<std::string> getSharedBigqueryCredentials(Runner& r);

// The builders, one per kind (postgres and redshift share one). Each checks
// the settings it needs, prints its hint and gives the container arguments.
Result<ContainerArgs> postgresCLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);
Result<ContainerArgs> snowflakeCLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);
Result<ContainerArgs> bigQueryCLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);
Result<ContainerArgs> db2CLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);
Result<ContainerArgs> azuresqldbCLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);
Result<ContainerArgs> azuresqldwCLIArgs(Runner& r, const CliParams& p, const nlohmann::json& settings);

// Runs "sudo docker run -i -t --rm [--stop-timeout 43200] <docker args>
// [--env-file <file>] <image> <args>" attached to the terminal and waits for
// it. The env file holds one NAME=value line per secret; it is a named pipe
// (mode 0600, in a private temporary folder) that gets the secrets only once
// the child opens it and is removed, with its folder, as soon as they are
// written, or when the session ends, whichever comes first.
// While the child runs a SIGINT reaches only the child (the foreground
// process group gets it from the terminal) and the session goes on. A
// SIGTERM, SIGHUP or SIGQUIT is passed on to the child (unless it came from
// the terminal, which gave it to the child too); the program waits up to 5
// seconds for the child, removes the env file and its folder, and exits with
// 128 plus the signal's number. Fails before starting anything when a secret
// holds a line break, and when "sudo" cannot be started.
Result<void> runContainer(IO& io, const CliParams& p, const std::string& image, const ContainerArgs& container);

}  // namespace qx::cmd
