// The schema service's typed calls: each sends its record under its method
// name and reads its answer record; the service's error comes back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "clients/schema/client.h"
#include "fakes/jsonrpc_server.h"

namespace qx::schema {
namespace {

using nlohmann::json;

// Each case calls one typed method against a fake holding one answer per method. It reads back one
// field of the decoded answer, or the error text. It then checks that exactly one request went out
// under that method, with the chosen key of the sent record. Success flags pass through
// std::to_string, so true reads as "1".
TEST(SchemaClient, EachMethodSendsItsRecordAndReadsItsAnswer) {
  fakes::JsonRpcServer svc;
  // Count's answer for p1 is the top of the unsigned 64-bit range, so its map must hold unsigned
  // 64-bit values to print back the same digits.
  svc.onResult("Schema.Get", json::array({{{"project_id", "p1"}, {"collection", "pages"}}}))
      .onResult("Schema.Property", {{"success", true}})
      .onResult("Schema.Toggle", {{"success", true}})
      .onResult("Schema.Type", {{"success", true}})
      .onResult("Schema.Count", json::parse(R"({"p1":18446744073709551615,"p2":0})"))
      .onResult("Schema.Create", {{"success", true}})
      .onResult("Schema.GetOrCreate", {{"project_id", "p1"}, {"collection", "c"}, {"enabled", true}})
      .onResult("Schema.GetProperty", {{"collection_id", "h"}, {"key", "k"}, {"type", "int"}, {"enabled", true}});
  // The client is const, so every typed call used below must be callable on a const client.
  const Client c{jsonrpc::Client(svc.url())};

  struct Case {
    const char* method;
    std::function<std::string()> call;  // a field of the answer read back, or the error
    const char* sentKey;                // a key of the record that must have been sent
    json sentValue;
    std::string want;
  };
  // Failures become text in the same shape as the wanted values, so a failed call shows up as a
  // mismatch instead of stopping the table.
  auto err = [](const Error& e) { return "error: " + e.message; };
  const Case cases[] = {
      {"Schema.Get",
       [&] {
         auto r = c.Get(GetParams{.ProjectIDs = std::vector<std::string>{"p1"}, .AllProperties = true});
         return r ? (*r).at(0).Collection : err(r.error());
       },
       "project_ids", json::array({"p1"}), "pages"},
      {"Schema.Property",
       [&] {
         auto r = c.Property(PropertyParams{.Key = "k", .Type = "int"});
         return r ? std::to_string(r->Success) : err(r.error());
       },
       "key", "k", "1"},
      {"Schema.Toggle",
       [&] {
         auto r = c.Toggle(ToggleParams{.Batch = std::vector<Toggle>{Toggle{.ProjectID = "p1", .Collection = "c"}}});
         return r ? std::to_string(r->Success) : err(r.error());
       },
       "batch", json::parse(R"([{"project_id":"p1","collection":"c","property":"","properties":null,)"
                            R"("warehouse_id":"","enabled":false}])"),
       "1"},
      {"Schema.Type",
       [&] {
         auto r = c.Type(TypeParams{.CollectionID = "h", .Key = "k", .Type = "text"});
         return r ? std::to_string(r->Success) : err(r.error());
       },
       "type", "text", "1"},
      {"Schema.Count",
       [&] {
         auto r = c.count(CountParams{.ProjectIDs = std::vector<std::string>{"p1", "p2"}});
         return r ? std::to_string(r->at("p1")) : err(r.error());
       },
       "project_ids", json::array({"p1", "p2"}), "18446744073709551615"},
      {"Schema.Create",
       [&] {
         auto r = c.create(CreateParams{.ProjectID = "p1", .Source = "s", .Collection = "c", .Enabled = true});
         return r ? std::to_string(r->Success) : err(r.error());
       },
       "enabled", true, "1"},
      {"Schema.GetOrCreate",
       [&] {
         auto r = c.getOrCreate(GetOrCreateParams{.ProjectID = "p1", .Collection = "c", .AllProperties = true});
         // GetOrCreate's answer is decoded from the fake's object, so ProjectID and Collection
         // come back as "p1" and "c" joined by a slash.
         return r ? r->ProjectID + "/" + r->Collection : err(r.error());
       },
       "all_properties", true, "p1/c"},
      {"Schema.GetProperty",
       [&] {
         auto r = c.GetProperty(GetPropertyParams{.CollectionID = "h", .Key = "k"});
         // The type comes from the answer's flat "type" key but is read through the nested Prop
         // record.
         return r ? r->CollectionID + "/" + r->Key + "/" + r->Prop.Type : err(r.error());
       },
       "collection_id", "h", "h/k/int"},
  };
  // Each case runs its call before reading the log, so the request it checks is the one that call
  // just sent.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.method);
    EXPECT_EQ(cs.call(), cs.want);
    const auto sent = svc.requests(cs.method);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params[cs.sentKey], cs.sentValue);
  }
  // Every method was called once, so a log as long as the case table means no call sent an extra
  // request.
  EXPECT_EQ(svc.requests().size(), std::size(cases));  // one call each, nothing else

  // The service's refusal is the call's error, word for word.
  fakes::JsonRpcServer refusing;
  refusing.onError("Schema.Property", "property not found");
  auto refused = Client{jsonrpc::Client(refusing.url())}.Property(PropertyParams{.Key = "k"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "property not found");
}

}  // namespace
}  // namespace qx::schema
