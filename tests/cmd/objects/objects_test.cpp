// The objects command against the fake database service and the fake
// DynamoDB endpoint: internal IDs, source inference, the JSON forms and the
// failures.
#include "cmd/objects/objects.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "fakes/aws_server.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"

namespace qx {
namespace {

using cmd::objects::ObjectInternalID;
using fakes::AwsAnswer;
using nlohmann::json;

// The internal ID is project, source, collection and the object ID joined by "::"; only the object
// ID is re-encoded, and an empty object ID leaves an empty last part.
TEST(ObjectInternalID, Base64ThenHex) {
  struct Case {
    const char* project;
    const char* source;
    const char* collection;
    // A std::string rather than a C string, so the two-byte case below keeps its leading NUL byte
    // instead of stopping there.
    std::string object;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"p1", "project", "users", "abc", "p1::project::users::59574a6a"},
      {"p1", "project", "users", "a", "p1::project::users::59513d3d"},
      {"p1", "project", "users", "", "p1::project::users::"},
      // Everything but the object ID goes in as given, separators included.
      {"p::1 x", "salesforce::p::1 x", "Acc/ounts", "ü", "p::1 x::salesforce::p::1 x::Acc/ounts::7737773d"},
      {"p", "s", "c", std::string("\x00\xff", 2), "p::s::c::4150383d"},
  };
  // ObjectInternalID has no catalogue or network dependency, so each case is checked directly with
  // no fakes.
  for (const auto& c : cases) EXPECT_EQ(ObjectInternalID(c.project, c.source, c.collection, c.object), c.want);
}

// An item with every kind of value, in the answer form of GetItem.
const char* kRichItem = R"({"Item":{
  "__telvane_internal_id": {"S": "p1::project::users::59574a6a"},
  "name": {"S": "Ann <&> \"q\""},
  "age": {"N": "42"},
  "ratio": {"N": "0.25"},
  "big": {"N": "9007199254740993"},
  "hundred": {"N": "1E+2"},
  "tags": {"SS": ["a", "b"]},
  "scores": {"NS": ["1", "2.5"]},
  "blob": {"B": "AP8="},
  "ok": {"BOOL": true},
  "none": {"NULL": true},
  "list": {"L": [{"S": "x"}, {"M": {}}, {"L": []}]},
  "nested": {"M": {"z": {"N": "-1"}, "a": {"BOOL": false}}}
}})";

// A single GetItem answer is printed three ways (raw, pretty, coloured pretty), plus a raw rerun
// for control characters, to show that the typed DynamoDB values are flattened the same way in
// every form: sets and lists become arrays, B stays as its base64 text, NULL becomes null, keys
// come out sorted, "1E+2" becomes 100, and 9007199254740993 (2^53+1) keeps every digit.
TEST(ObjectsCommand, RawAndPrettyForms) {
  fakes::JsonRpcServer svc;
  fakes::AwsServer aws;
  aws.on("GetItem", AwsAnswer::json(kRichItem));
  // The runner starts with no streams; each run below points r.io at fresh Streams so every form
  // is captured on its own.
  cmd::Runner r{fakes::makeDal(svc.url(), aws.url()), nullptr};

  fakes::Streams raw;
  r.io = &raw.io;
  ASSERT_TRUE(cmd::objects::Objects(r, {"p1", "project", "users", {"abc"}, true}));
  EXPECT_EQ(raw.out.str(),
            R"({"__telvane_internal_id":"p1::project::users::59574a6a","age":42,"big":9007199254740993,)"
            R"("blob":"AP8=","hundred":100,"list":["x",{},[]],"name":"Ann \u003c\u0026\u003e \"q\"",)"
            R"("nested":{"a":false,"z":-1},"none":null,"ok":true,"ratio":0.25,"scores":[1,2.5],"tags":["a","b"]})"
            "\n");

  fakes::Streams pretty;
  r.io = &pretty.io;
  ASSERT_TRUE(cmd::objects::Objects(r, {"p1", "project", "users", {"abc"}, false}));
  EXPECT_EQ(pretty.out.str(), R"({
  "__telvane_internal_id": "p1::project::users::59574a6a",
  "age": 42,
  "big": 9007199254740993,
  "blob": "AP8=",
  "hundred": 100,
  "list": [
    "x",
    {},
    []
  ],
  "name": "Ann \u003c\u0026\u003e \"q\"",
  "nested": {
    "a": false,
    "z": -1
  },
  "none": null,
  "ok": true,
  "ratio": 0.25,
  "scores": [
    1,
    2.5
  ],
  "tags": [
    "a",
    "b"
  ]
}
)");

  // Colours: keys blue, strings green, numbers cyan, booleans yellow, null
  // black, all bold; control characters in texts escaped, C1 ones (CSI
  // here) like the C0 ones, and DEL, which JSON leaves alone, made visible.
  aws.on("GetItem",
         AwsAnswer::json(R"({"Item":{"k\u0085":{"S":"v\u009b\u007f"},"n":{"N":"1"},"t":{"BOOL":true},"z":{"NULL":true}}})"));
  // The second constructor argument turns on colour, as the escape sequences expected below show.
  fakes::Streams colored("", true);
  r.io = &colored.io;
  ASSERT_TRUE(cmd::objects::Objects(r, {"p1", "project", "users", {"abc"}, false}));
  EXPECT_EQ(colored.out.str(),
            "{\n  \x1b[1;34m\"k\\u0085\"\x1b[0m: \x1b[1;32m\"v\\u009b^?\"\x1b[0m,\n  \x1b[1;34m\"n\"\x1b[0m: \x1b[1;36m1\x1b[0m,\n"
            "  \x1b[1;34m\"t\"\x1b[0m: \x1b[1;33mtrue\x1b[0m,\n  \x1b[1;34m\"z\"\x1b[0m: \x1b[1;30mnull\x1b[0m\n}\n");

  // The raw form is for programs: the same item byte-exact, C1 controls as
  // the store holds them.
  fakes::Streams rawC1;
  // The answer registered for the coloured run serves this call as well, so both outputs come from
  // the same stored item.
  r.io = &rawC1.io;
  ASSERT_TRUE(cmd::objects::Objects(r, {"p1", "project", "users", {"abc"}, true}));
  // Here U+0085 and U+009B stay as their two-byte UTF-8 sequences and DEL stays as the single byte
  // 0x7f.
  EXPECT_EQ(rawC1.out.str(), "{\"k\xc2\x85\":\"v\xc2\x9b\x7f\",\"n\":1,\"t\":true,\"z\":null}\n");
}

// Each case sets the catalogue answers and the GetItem answers, then checks the printed objects,
// the error text, the keys requested in order, and how many catalogue reads happened.
TEST(ObjectsCommand, SourcesObjectsAndFailures) {
  // An app source makes the source part "project"; a third-party source makes it the slug followed
  // by "::" and the project ID, as the expected keys show.
  const json appProject = {{"id", "p1"}, {"sourceId", "src-app"}};
  const json cloudProject = {{"id", "p1"}, {"sourceId", "src-sf"}};
  const json noSource = {{"id", "p1"}};
  const json appSource = {{"id", "src-app"}, {"slug", "javascript"}, {"type", "app"}};
  const json cloudSource = {{"id", "src-sf"}, {"slug", "salesforce"}, {"type", "third-party"}};
  const json destination = {{"id", "src-app"}, {"slug", "redshift"}, {"type", "destination"}};
  const std::string item = R"({"Item":{"id":{"S":"x"}}})";

  struct Case {
    const char* name;
    cmd::objects::Params params;
    json project;  // null: the project lookup fails
    json source;
    std::vector<AwsAnswer> items;
    std::vector<std::string> wantKeys;  // internal IDs read, in order
    std::string wantOut;
    std::string wantError;
    // 2 when both the project and its source are read, 1 when the command stops after the project,
    // and 0 when Params already names the source.
    size_t wantCatalogueReads;
  };
  // In the cases with a given source, the project stays null because the catalogue is never read,
  // so no error answer takes effect.
  const std::vector<Case> cases = {
      {"app source", {"p1", "", "users", {"abc"}, true}, appProject, appSource, {AwsAnswer::json(item)},
       {"p1::project::users::59574a6a"}, "{\"id\":\"x\"}\n", "", 2},
      {"third-party source", {"p1", "", "accounts", {"a", "abc"}, true}, cloudProject, cloudSource,
       {AwsAnswer::json(item)},
       {"p1::salesforce::p1::accounts::59513d3d", "p1::salesforce::p1::accounts::59574a6a"},
       "{\"id\":\"x\"}\n{\"id\":\"x\"}\n", "", 2},
      {"given source skips the catalogue", {"nope", "custom", "c", {"a"}, true}, nullptr, nullptr,
       {AwsAnswer::json(item)}, {"nope::custom::c::59513d3d"}, "{\"id\":\"x\"}\n", "", 0},
      {"no object IDs", {"p1", "", "users", {}, true}, appProject, appSource, {}, {}, "", "", 2},
      {"unsupported source type", {"p1", "", "users", {"a"}, true}, appProject, destination, {}, {}, "",
       "unable to determine source: unsupported source type: destination", 2},
      {"project without source", {"p1", "", "users", {"a"}, true}, noSource, nullptr, {}, {}, "",
       "unable to determine source: project has no source ID", 1},
      {"project lookup fails", {"p1", "", "users", {"a"}, true}, nullptr, nullptr, {}, {}, "",
       "unable to determine source: not found", 1},
      {"missing object stops the command", {"p1", "s", "c", {"a", "abc"}, true}, nullptr, nullptr,
       {AwsAnswer::json("{}")}, {"p1::s::c::59513d3d"}, "", "unable to get object p1::s::c::59513d3d: not found", 0},
      {"objects before a failure stay printed", {"p1", "s", "c", {"a", "abc", "zz"}, true}, nullptr, nullptr,
       {AwsAnswer::json(item),
        AwsAnswer::jsonError(400, "com.amazonaws.dynamodb.v20120810#ResourceNotFoundException",
                             "Requested resource not found")},
       {"p1::s::c::59513d3d", "p1::s::c::59574a6a"}, "{\"id\":\"x\"}\n",
       "unable to get object p1::s::c::59574a6a: ResourceNotFoundException: Requested resource not found\n"
       "\tstatus code: 400, request id: req-2",
       0},
      {"item that is not DynamoDB's", {"p1", "s", "c", {"a"}, true}, nullptr, nullptr,
       {AwsAnswer::json(R"({"Item":{"id":"plain"}})")}, {"p1::s::c::59513d3d"}, "",
       "unable to get object p1::s::c::59513d3d: SerializationError: attribute value is not a typed value", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::JsonRpcServer svc;
    svc.allowUnused();  // the cases that stop early leave later answers unused
    // The error text of this answer comes back after "unable to determine source: ", as in
    // "project lookup fails".
    if (c.project.is_null()) svc.onError("Project.GetOne", "not found");
    else svc.onResult("Project.GetOne", c.project);
    if (!c.source.is_null()) svc.onResult("Source.GetOne", c.source);
    fakes::AwsServer aws;
    aws.allowUnused();  // the cases that stop early leave later answers unused
    // The answers are used in order by successive GetItem calls; in "objects before a failure" the
    // first succeeds and the second fails, so "zz" is never requested.
    if (!c.items.empty()) aws.on("GetItem", c.items);
    fakes::Streams s;
    cmd::Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};

    auto result = cmd::objects::Objects(r, c.params);
    // An empty wantError means success; otherwise ASSERT_FALSE ends the case before error() is
    // read on a successful result.
    if (c.wantError.empty()) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.wantError);
    }
    EXPECT_EQ(s.out.str(), c.wantOut);
    std::vector<std::string> keys;
    // Every GetItem request must name the "objects" table and key on the internal ID string, so
    // the collected keys show both the request order and that reading stops at the first failure.
    for (const auto& req : aws.requests()) {
      auto body = json::parse(req.body);
      EXPECT_EQ(body["TableName"], "objects");
      keys.push_back(body["Key"]["__telvane_internal_id"]["S"]);
    }
    EXPECT_EQ(keys, c.wantKeys);
    EXPECT_EQ(svc.callCount("Project.GetOne") + svc.callCount("Source.GetOne"), c.wantCatalogueReads);
    // The lookup must ask for the project given in Params; this is checked only when the catalogue
    // was read.
    if (c.wantCatalogueReads > 0) {
      EXPECT_EQ(svc.requests("Project.GetOne").at(0).params["id"], c.params.ProjectID);
    }
  }
}

// This test goes through command-line parsing: "-o a,abc -o b" gives three object IDs, both by
// splitting on commas and by repeating the flag, and "-r" selects the raw form.
TEST(ObjectsCommand, Flags) {
  fakes::JsonRpcServer svc;
  fakes::AwsServer aws;
  aws.on("GetItem", AwsAnswer::json(R"({"Item":{"id":{"S":"x"}}})"));
  fakes::Streams s;
  cmd::Runner r{fakes::makeDal(svc.url(), aws.url()), &s.io};
  cmdline::Command root("quorvex", "root");
  root.add(cmd::newObjectsCommand(r));

  ASSERT_TRUE(cmdline::execute(root, {"objects", "-p", "p1", "-s", "project", "-c", "users", "-o", "a,abc", "-o", "b", "-r"},
                           s.io));
  EXPECT_EQ(s.out.str(), "{\"id\":\"x\"}\n{\"id\":\"x\"}\n{\"id\":\"x\"}\n");
  ASSERT_EQ(aws.requests().size(), 3u);
  // The third request is for "b", the ID from the repeated flag, so it comes after the two split
  // from "a,abc".
  EXPECT_EQ(json::parse(aws.requests()[2].body)["Key"]["__telvane_internal_id"]["S"], "p1::project::users::59673d3d");

  // object-id is looked up among the persistent flags and raw among the local flags, so each must
  // stay registered in its own set.
  auto* objects = root.child("objects");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->shortHelp(), "Manage data in the objects pipeline");
  EXPECT_EQ(objects->persistentFlags().find("object-id")->usage, "specify objects (required)");
  EXPECT_EQ(objects->flags().find("raw")->usage, "skip pretty printing");
}

}  // namespace
}  // namespace qx
