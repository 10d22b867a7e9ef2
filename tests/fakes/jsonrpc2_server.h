// The in-process JSON-RPC 2.0 service that tests talk to (the feature-flag
// service's protocol): the JSON-RPC fake of jsonrpc_server.h speaking 2.0.
//
//   fakes::JsonRpc2Server ff;
//   ff.onResult("FeatureFlag.GetAllRulesets", {{"warehouse-qa", {{"Type", "Percent"}, {"Rules", 0}}}});
//   ... run the code under test against ff.url() ...
//   EXPECT_EQ(ff.requests("FeatureFlag.DefineRulesets").at(0).id, "3");
//
// Answers are envelopes {"jsonrpc":"2.0","result":...,"id":<request id>} or
// {"jsonrpc":"2.0","error":...,"id":...}; Answer::raw sends a body as it is.
// Answers queued for one method are used in order and the last one repeats.
// A method with no answer gets the error -32601 "rpc server: rpc method is
// not implemented". Request::params is the whole "params" member.
#pragma once

#include "fakes/jsonrpc_server.h"

namespace qx::fakes {

class JsonRpc2Server : public JsonRpcServer {
 public:
  JsonRpc2Server() : JsonRpcServer(Dialect::v2) {}
};

}  // namespace qx::fakes
