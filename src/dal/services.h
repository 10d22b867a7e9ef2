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

inline db::Client dbService(const DAL& d) { return db::Client(d.DB); }
inline syncreport::Client syncReportService(const DAL& d) { return syncreport::Client(d.Dynamo); }
inline taskrunner::Client taskRunnerService(const DAL& d) { return taskrunner::Client(d.TaskRunner); }
inline ecsstate::Tasks ecsStateTasks(const DAL& d) { return ecsstate::Tasks(d.ECSState); }
inline ping::Client pingService(const DAL& d) { return ping::Client(d.Ping); }
inline secrets::Client secretsService(const DAL& d) { return secrets::Client(d.Secrets.rpc); }
inline qa::Client qaService(const DAL& d) { return qa::Client(d.QA.rpc); }

}  // namespace qx::dal
