#include "dal/dal.h"

#include <future>

#include "aws/credentials.h"
#include "aws/sts.h"

namespace qx::dal {

std::shared_ptr<DAL> build(const config::Config& c, aws::Session session, const http::ClientOptions& rpc) {
  // Clients in the order the services are listed: archives, database, dynamo,
  // task runner, ECS state, schemas, ping, secrets.
  jsonrpc::Client archives(c.ArchivesServiceAddr, rpc);
  jsonrpc::Client db(c.DBServiceAddr, rpc);
  jsonrpc::Client dynamo(c.DynamoServiceAddr, rpc);
  jsonrpc::Client taskRunner(c.TaskRunnerAddr, rpc);
  jsonrpc::Client ecsState(c.ECSStateServiceAddr, rpc);
  jsonrpc::Client schemas(c.SchemaServiceAddr, rpc);
  jsonrpc::Client ping(c.PingServiceAddr, rpc);
  jsonrpc::Client secrets(c.SecretServiceAddr, rpc);
  return std::make_shared<DAL>(DAL{
      .Archives = archives,
      .DB = db,
      .Dynamo = dynamo,
      .TaskRunner = taskRunner,
      .ECSState = ecsState,
      .Schemas = schemas,
      .Ping = ping,
      .Secrets = SecretsClient{session, secrets},
      .AWSRegion = c.AWSRegion,
      .AWSAccountID = "",
      .Session = session,
      .ECS = aws::ECS(session),
      .S3 = aws::S3(session),
      .DynamoDB = aws::DynamoDB(session),
      .QA = QAClient{jsonrpc::Client(c.WarehouseQAServiceAddr, rpc)},
      .FeatureFlagsAddr = c.FeatureFlagServiceAddr,
      .UserAgent = c.UserAgent,
  });
}

std::shared_ptr<DAL> fromConfig(const config::Config& config, const aws::Env& env,
                                const AccountLookupFailed& lookupFailed, const Options& options) {
  aws::Session session(env, options.aws);
  auto account = aws::STS(session).callerAccount(options.accountLookupBudget);
  auto dal = build(config, session, options.rpc);
  if (account) {
    dal->AWSAccountID = *account;
  } else if (lookupFailed) {
    lookupFailed();
  }
  return dal;
}

std::array<std::shared_ptr<DAL>, 7> fromConfigAll(const config::Config& config,
                                                  const AccountLookupFailed& lookupFailed) {
  return fromConfigAll(config, aws::processEnv(), lookupFailed, Options{});
}

std::array<std::shared_ptr<DAL>, 7> fromConfigAll(const config::Config& config, const aws::Env& env,
                                                  const AccountLookupFailed& lookupFailed, const Options& options) {
  std::array<std::future<std::shared_ptr<DAL>>, 7> pending;
  // Either policy: where no thread can be started, the lookup runs on get()
  // instead of aborting start-up. With no credentials anywhere and no remote
  // source to ask, every lookup fails at once without the network, so they
  // run here one after another: seven threads would only slow the start.
  const auto policy = aws::noCredentialSource(env) ? std::launch::deferred : std::launch::async | std::launch::deferred;
  for (auto& p : pending) p = std::async(policy, [&] { return fromConfig(config, env, lookupFailed, options); });
  std::array<std::shared_ptr<DAL>, 7> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = pending[i].get();
  return out;
}

}  // namespace qx::dal
