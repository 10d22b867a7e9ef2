// The QA service, reached through the DAL's QA connection.
#pragma once

#include "clients/qa/client.h"
#include "dal/dal.h"

namespace qx::dal {

// The typed QA client over the DAL's QA connection (which it shares).
inline qa::Client QAService(const DAL& d) { return qa::Client(d.QA.rpc); }

}  // namespace qx::dal
