#include "dal/dal.h"

#include <future>

#include "aws/sts.h"

namespace qx::dal {

std::shared_ptr<DAL> build(const config::Config& c, aws::Session session) {
  // Clients in the order the services are listed: archives, database, dynamo,
  // task runner, ECS state, schemas, ping, secrets.
  jsonrpc::Client archives(c.ArchivesServiceAddr);
  jsonrpc::Client db(c.DBServiceAddr);
  jsonrpc::Client dynamo(c.DynamoServiceAddr);
  jsonrpc::Client taskRunner(c.TaskRunnerAddr);
  jsonrpc::Client ecsState(c.ECSStateServiceAddr);
  jsonrpc::Client schemas(c.SchemaServiceAddr);
  jsonrpc::Client ping(c.PingServiceAddr);
  jsonrpc::Client secrets(c.SecretServiceAddr);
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
      .QA = QAClient{jsonrpc::Client(c.WarehouseQAServiceAddr)},
      .FeatureFlagsAddr = c.FeatureFlagServiceAddr,
      .UserAgent = c.UserAgent,
  });
}

std::shared_ptr<DAL> fromConfig(const config::Config& config, const aws::Env& env, IO& io) {
  aws::Session session(env);
  auto account = aws::STS(session).callerAccount();
  auto dal = build(config, session);
  if (account) {
    dal->AWSAccountID = *account;
  } else {
    io.err(io.pal().yellow("failed to determine AWS account ID from STS credentials") + "\n");
  }
  return dal;
}

std::array<std::shared_ptr<DAL>, 7> fromConfigAll(const config::Config& config, IO& io) {
  const aws::Env env = aws::processEnv();
  std::array<std::future<std::shared_ptr<DAL>>, 7> pending;
  for (auto& p : pending)
    p = std::async(std::launch::async, [&config, &env, &io] { return fromConfig(config, env, io); });
  std::array<std::shared_ptr<DAL>, 7> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = pending[i].get();
  return out;
}

}  // namespace qx::dal
