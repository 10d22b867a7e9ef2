// The typed client of each in-house service over the DAL's connection to it.
// A client is a light handle sharing that connection, made where it is used.
#pragma once

#include "clients/database/client.h"
#include "clients/ecsstate/client.h"
#include "clients/ping/client.h"
#include "clients/qa/client.h"
#include "clients/secrets/client.h"
#include "clients/syncreport/client.h"
#include "clients/taskrunner/client.h"
#include "dal/dal.h"

namespace qx::dal {

inline db::Client DBService(const DAL& d) { return db::Client(d.DB); }
inline syncreport::Client SyncReportService(const DAL& d) { return syncreport::Client(d.Dynamo); }
inline taskrunner::Client TaskRunnerService(const DAL& d) { return taskrunner::Client(d.TaskRunner); }
inline ecsstate::Tasks ECSStateTasks(const DAL& d) { return ecsstate::Tasks(d.ECSState); }
inline ping::Client PingService(const DAL& d) { return ping::Client(d.Ping); }
inline secrets::Client SecretsService(const DAL& d) { return secrets::Client(d.Secrets.rpc); }
inline qa::Client QAService(const DAL& d) { return qa::Client(d.QA.rpc); }

}  // namespace qx::dal
