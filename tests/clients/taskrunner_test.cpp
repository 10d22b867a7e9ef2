// The task runner's records on the wire and the typed client's method names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/taskrunner/client.h"
#include "clients/taskrunner/fields.h"
#include "clients/taskrunner/records.h"
#include "fakes/jsonrpc_server.h"
#include "wire/codec.h"

namespace qx::taskrunner {
namespace {

using nlohmann::json;

// These are the leading keys of a RunRequest with only project and warehouse set, every other text
// key present and empty. Each run case wraps them in "{" and its own tail.
constexpr const char* kEmptyRunKeys =
    R"("project_id":"P1","warehouse_id":"W1","database_kind":"","events_scanner_task_def":"",)"
    R"("objects_scanner_task_def":"","event_downloader_task_def":"","downloader_task_def":"",)"
    R"("processor_task_def":"","loader_task_def":"","processor_s3_bucket":"","schema_name_override":"",)"
    R"("dry_run":"","log_level":"",)";

// Each case fixes which keys always appear, which are left out when empty or zero, and under what
// names.
TEST(TaskRunnerRecords, RequestsEncodeExactly) {
  RunRequest run;
  run.ProjectID = "P1";
  run.WarehouseID = "W1";

  // filtered starts as a copy of run, so both encodings share the same leading keys and differ
  // only in the tail.
  RunRequest filtered = run;
  filtered.CollectionFilter = std::vector<std::string>{"order_completed", "pages"};
  filtered.ExcludeEventsData = true;

  // The replay embeds the run's keys first and then its own. It therefore carries "Notify" from
  // the run, empty, and "notify" from the replay, "rir", in that order.
  ReplayRequest replay;
  replay.Run = run;
  replay.Run.RunGroup = "g1";
  replay.ReplayFrom = "2019-07-01T13:05";
  replay.ReplayTo = "2019-07-02T00:00";
  replay.Notify = "rir";

  // The members are positional: warehouse, project, run ID. The run ID is written as a quoted
  // string and kept when negative, as "-7". A run ID of 0 is left out, and so are empty texts.
  InternalStateRequest stateAll{"W1", "P1", 42};

  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"run request without collections", wire::encode(run),
       std::string("{") + kEmptyRunKeys +
           R"("collection_filter":null,"run_group":"","exclude_events_data":false,"exclude_objects_data":false,)"
           R"("version_channel":"","Notify":""})"},
      {"run request with collections", wire::encode(filtered),
       std::string("{") + kEmptyRunKeys +
           R"("collection_filter":["order_completed","pages"],"run_group":"","exclude_events_data":true,)"
           R"("exclude_objects_data":false,"version_channel":"","Notify":""})"},
      {"replay request carries both notify keys", wire::encode(replay),
       std::string("{") + kEmptyRunKeys +
           R"("collection_filter":null,"run_group":"g1","exclude_events_data":false,"exclude_objects_data":false,)"
           R"("version_channel":"","Notify":"","replay_from":"2019-07-01T13:05","replay_to":"2019-07-02T00:00",)"
           R"("force_report":false,"notify":"rir"})"},
      {"state request with run ID quoted", wire::encode(stateAll),
       R"({"warehouse_id":"W1","project_id":"P1","run_id":"42"})"},
      {"state request run ID 0 left out", wire::encode(InternalStateRequest{"W1", "", 0}), R"({"warehouse_id":"W1"})"},
      {"state request negative run ID", wire::encode(InternalStateRequest{"", "", -7}), R"({"run_id":"-7"})"},
      {"status request always full", wire::encode(StatusRequest{}),
       R"({"project_id":"","warehouse_id":"","type":""})"},
      {"list request omits group and type", wire::encode(ListRequest{}), R"({"warehouse_id":""})"},
      {"list request full", wire::encode(ListRequest{"W1", "g", "replay"}),
       R"({"warehouse_id":"W1","group":"g","type":"replay"})"},
      {"history request under field names", wire::encode(HistoryRequest{"W1", "P1", "run"}),
       R"({"WarehouseID":"W1","ProjectID":"P1","Type":"run"})"},
      {"stop request without task", wire::encode(StopRequest{}), "{}"},
      {"stop request", wire::encode(StopRequest{"t-1"}), R"({"task_id":"t-1"})"},
      {"run time request", wire::encode(RunTimeRequest{"", "", "", "run"}), R"({"task_id":"","type":"run"})"},
      {"config file omits empty members", wire::encode(ConfigFile{}), R"({"arn":"","last_task_status":""})"},
      {"completed sync of a plain run", wire::encode(CompletedSync{}),
       R"({"WarehouseID":"","ProjectID":"","RunID":0,"RunType":"","ReplayRange":null,)"
       R"("StartedAt":"0001-01-01T00:00:00Z","FinishedAt":"0001-01-01T00:00:00Z","LoaderTaskTag":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Keys are matched without regard to case ("requestmetadata", "projectid") and unknown keys are
// ignored. Notify is read from an object with String and Valid. StartedAt at 16:53:20.5Z equals
// fromUnix(1562000000, 500000000), the fraction becoming nanoseconds. ConfigFiles and StateChanges
// are optional and present here.
TEST(TaskRunnerRecords, AnswersDecodeWithoutRegardToCase) {
  auto state = wire::decode<InternalStateResponse>(R"({
    "requestmetadata": {"projectid": "P1", "WarehouseID": "W1", "DatabaseKind": "redshift", "RunID": 1562000000,
      "Type": "replay", "StartedAt": "2019-07-01T16:53:20.5Z", "ReplayFrom": "2019-06-01T00:00:00Z",
      "TaskID": "t-9", "CollectionFilter": ["a", "b"], "Notify": {"String": "rir", "Valid": true},
      "unknown": 1},
    "ConfigFiles": [{"phase": "loader", "arn": "arn:aws:ecs:r:1:task/c/x", "started_by_tag": "tag",
                     "last_task_status": "STOPPED"}],
    "StateChanges": [{"CompletedPhase": "done", "EndTime": "2019-07-01T17:00:00Z", "Err": ""}]})");
  ASSERT_TRUE(state) << state.error().message;
  const auto& m = state->RequestMetadata;
  EXPECT_EQ(m.ProjectID, "P1");
  EXPECT_EQ(m.WarehouseID, "W1");
  EXPECT_EQ(m.RunID, 1562000000);
  EXPECT_EQ(m.Type, "replay");
  EXPECT_EQ(m.StartedAt, Time::fromUnix(1562000000, 500000000));
  EXPECT_EQ(m.ReplayFrom, Time::fromUnix(1559347200));
  EXPECT_EQ(m.CollectionFilter, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.Notify.String, "rir");
  EXPECT_TRUE(m.Notify.Valid);
  ASSERT_TRUE(state->ConfigFiles);
  ASSERT_EQ(state->ConfigFiles->size(), 1u);
  EXPECT_EQ(state->ConfigFiles->at(0).StartedByTag, "tag");
  EXPECT_EQ(state->ConfigFiles->at(0).LastTaskStatus, "STOPPED");
  ASSERT_TRUE(state->StateChanges);
  // CompletedPhase "done" must equal kPhaseDone.
  EXPECT_EQ(state->StateChanges->at(0).CompletedPhase, kPhaseDone);

  // A null ReplayRange reads as an empty optional. The "+02:00" in To is kept as an offset of 7200
  // seconds.
  auto history = wire::decode<HistoryResponse>(R"({"CompletedSyncs": [
    {"RunID": 1, "ReplayRange": null},
    {"RunID": 2, "ReplayRange": {"From": "2019-01-01T00:00:00Z", "To": "2019-02-01T00:00:00+02:00"}}]})");
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->CompletedSyncs->size(), 2u);
  EXPECT_FALSE(history->CompletedSyncs->at(0).ReplayRange);
  ASSERT_TRUE(history->CompletedSyncs->at(1).ReplayRange);
  EXPECT_EQ(history->CompletedSyncs->at(1).ReplayRange->To.offset, 7200);

  // The run ID of a state request reads back from the quoted form.
  auto req = wire::decode<InternalStateRequest>(R"({"run_id": "42"})");
  ASSERT_TRUE(req);
  // The quoted "42" decodes back to the number 42, matching how the run ID is encoded above.
  EXPECT_EQ(req->RunID, 42);
}

// The fake answers six methods with an empty object, which must decode to default answers. Run and
// Status get real fields. The log must list the service method names in call order, each
// "TaskRunner." plus the client method's name.
TEST(TaskRunnerClient, EachMethodCallsItsServiceMethod) {
  fakes::JsonRpcServer svc;
  for (const char* m : {"GetInternalState", "History", "List", "Replay", "RunTime", "Stop"})
    svc.onResult(std::string("TaskRunner.") + m, json::object());
  svc.onResult("TaskRunner.Run", {{"group_id", 1562000000}});
  svc.onResult("TaskRunner.Status", {{"run_id", 7}, {"task_id", "t"}, {"status", "ok"}, {"running", true}});

  Client c{jsonrpc::Client(svc.url())};
  auto run = c.Run(RunRequest{});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->GroupID, 1562000000);
  auto status = c.Status(StatusRequest{"P", "W", "run"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Running);
  EXPECT_EQ(status->RunID, 7);
  EXPECT_TRUE(c.GetInternalState({}));
  EXPECT_TRUE(c.History({}));
  EXPECT_TRUE(c.List({}));
  EXPECT_TRUE(c.Replay({}));
  EXPECT_TRUE(c.RunTime({}));
  EXPECT_TRUE(c.Stop({}));

  std::vector<std::string> methods;
  for (const auto& r : svc.requests()) methods.push_back(r.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"TaskRunner.Run", "TaskRunner.Status", "TaskRunner.GetInternalState",
                                               "TaskRunner.History", "TaskRunner.List", "TaskRunner.Replay",
                                               "TaskRunner.RunTime", "TaskRunner.Stop"}));
  // The positional StatusRequest{"P","W","run"} fills project_id, warehouse_id and type, and its
  // params must match the encoded record exactly.
  EXPECT_EQ(svc.requests("TaskRunner.Status").at(0).params,
            json({{"project_id", "P"}, {"warehouse_id", "W"}, {"type", "run"}}));
}

}  // namespace
}  // namespace qx::taskrunner
