// Typed calls of the schema service: one method per service method, each
// sending its parameter record and returning the answer record. The service
// method is "Schema." followed by the method's name. The tool itself calls
// Get, Property and Toggle; the others complete the client.
#pragma once

#include "clients/jsonrpc/typed_client.h"
#include "clients/schema/records.h"
#include "core/result.h"

namespace qx::schema {

class Client : public jsonrpc::TypedClient {
 public:
  using TypedClient::TypedClient;

  // The list is decoded one schema at a time, so a large answer is never
  // held twice.
  Result<GetResult> Get(const GetParams& params) const;
  // Get with each schema given to onSchema as soon as it is read, while the
  // answer still arrives; when it fails, the schemas given are to be dropped.
  Result<void> getEach(const GetParams& params, const std::function<void(Schema&&)>& onSchema) const;
  Result<PropertyResult> Property(const PropertyParams& params) const;
  // Property for many changes at once, as jsonrpc::Client::callEachFor sends
  // them: done(i, result) for change i as its call ends. Returns how many
  // were sent.
  size_t propertyEach(const std::vector<PropertyParams>& changes,
                      const std::function<void(size_t, Result<PropertyResult>)>& done,
                      const std::function<void(size_t)>& abandoned, const http::EachOptions& options) const;
  Result<ToggleResult> Toggle(const ToggleParams& params) const;
  Result<TypeResult> Type(const TypeParams& params) const;
  Result<CountResult> count(const CountParams& params) const;
  Result<CreateResult> create(const CreateParams& params) const;
  Result<Schema> getOrCreate(const GetOrCreateParams& params) const;
  Result<GetPropertyResult> GetProperty(const GetPropertyParams& params) const;
};

}  // namespace qx::schema
