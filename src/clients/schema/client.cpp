/*
 * Each typed method sends one "Schema." method through the shared JSON-RPC client: callFor for
 * single records, callListEach for Get's streamed list, and callEachFor for batched Property
 * calls. Get is built on getEach. The macro at the end defines this service's record tables once
 * for the program.
 */
#include "clients/schema/client.h"

#include "clients/jsonrpc/call.h"

#include "clients/schema/fields.h"
#include "wire/append.h"

namespace qx::schema {

Result<GetResult> Client::Get(const GetParams& params) const {
  GetResult res;
  // The streamed schemas are collected here; on failure the partial list is dropped and only the
  // error is returned.
  auto r = getEach(params, [&res](Schema&& s) { res.push_back(std::move(s)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return res;
}

Result<void> Client::getEach(const GetParams& params, const std::function<void(Schema&&)>& onSchema) const {
  return rpc_.callListEach("Schema.Get", params, onSchema);
}

Result<PropertyResult> Client::Property(const PropertyParams& params) const {
  return rpc_.callFor<PropertyResult>("Schema.Property", params);
}

// The params lambda captures changes by reference and indexes it by the call number i, from 0 to
// changes.size() - 1. It writes each change's JSON directly into its request body.
size_t Client::propertyEach(const std::vector<PropertyParams>& changes,
                            const std::function<void(size_t, Result<PropertyResult>)>& done,
                            const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const {
  // Thousands of calls at a time: each request is written straight into its
  // body and each answer read straight from its text.
  return rpc_.callEachFor<PropertyResult>(
      "Schema.Property", changes.size(), [&](size_t i, std::string& body) { wire::appendEncoded(body, changes[i]); },
      done, abandoned, options);
}

Result<ToggleResult> Client::Toggle(const ToggleParams& params) const {
  return rpc_.callFor<ToggleResult>("Schema.Toggle", params);
}

Result<TypeResult> Client::Type(const TypeParams& params) const { return rpc_.callFor<TypeResult>("Schema.Type", params); }

Result<CountResult> Client::count(const CountParams& params) const {
  return rpc_.callFor<CountResult>("Schema.Count", params);
}

Result<CreateResult> Client::create(const CreateParams& params) const {
  return rpc_.callFor<CreateResult>("Schema.Create", params);
}

// The answer is one Schema record, read by callFor, not a list.
Result<Schema> Client::getOrCreate(const GetOrCreateParams& params) const {
  return rpc_.callFor<Schema>("Schema.GetOrCreate", params);
}

Result<GetPropertyResult> Client::GetProperty(const GetPropertyParams& params) const {
  return rpc_.callFor<GetPropertyResult>("Schema.GetProperty", params);
}

}  // namespace qx::schema

// The member tables of this service's records, built here once for the
// program (see QX_WIRE_RECORD in wire/codec.h).
QX_WIRE_RECORDS_SCHEMA(QX_WIRE_RECORD)
