// Reads and changes of collection schemas through the schema service.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/schema/records.h"
#include "core/interrupt.h"
#include "core/result.h"
#include "dal/dal.h"
#include "http/http.h"

namespace qx::dal {

// At most this many "Schema.Property" calls are in flight at once.
inline constexpr size_t kPropertyUpdateWorkers = http::EachOptions::kDefaultMaxInFlight;

// Every schema of the projects that matches the warehouse, the source and the
// two regular expressions (passed to the service unchanged), each with all
// its properties, in the service's order.
Result<std::vector<schema::Schema>> GetSchemas(const DAL&, std::string_view warehouseID,
                                               const std::vector<std::string>& projectIDs,
                                               std::string_view collections, std::string_view properties,
                                               std::string_view source);

// GetSchemas with each schema given to onSchema as soon as it is read, so
// a caller that keeps less than the whole records holds less; when it fails,
// the schemas given are to be dropped.
Result<void> eachSchema(const DAL&, std::string_view warehouseID, const std::vector<std::string>& projectIDs,
                        std::string_view collections, std::string_view properties, std::string_view source,
                        const std::function<void(schema::Schema&&)>& onSchema);

// The first schema of that warehouse, project, source and collection, with
// all its properties; "not found" when there is none.
Result<schema::Schema> GetSchema(const DAL&, std::string_view warehouseID, std::string_view projectID,
                                 std::string_view source, std::string_view collection);

// What became of a property update, change by change (each named by its
// index in the list given).
struct PropertyFailure {
  size_t index = 0;
  Error error;  // the service's or the transport's; empty when abandoned
  // Sent, but not answered within `drained` after a stop and given up on:
  // the service may have applied it. How to tell the operator is the
  // caller's business.
  bool abandoned = false;
  std::chrono::milliseconds drained{0};
};
struct PropertyUpdateOutcome {
  std::vector<size_t> succeeded;         // in the order the calls ended
  std::vector<PropertyFailure> failed;   // in the order the calls failed
  std::vector<size_t> notSent;           // never sent, in list order
};

struct PropertyUpdateOptions {
  // Told of each failure as the call ends, from one of the updater's event
  // threads (the calling thread among them), one at a time (so a caller can
  // show failures while the update runs).
  std::function<void(const PropertyFailure&)> onFailure;
  // Once stop is requested no further call is started; the calls in flight
  // get drainTimeout to end, then they are given up (failed, abandoned) and
  // the rest is returned as not sent.
  const StopRequest* stop = nullptr;
  std::chrono::milliseconds drainTimeout = http::EachOptions::kDefaultDrainTimeout;
};

// Sends one "Schema.Property" call per change, in list order, up to
// kPropertyUpdateWorkers at once, and returns what became of each. Writes
// nothing. The calls are driven by a few event loops (the calling thread's
// and at most a few more, not a thread per call), which are also where
// onFailure is called, one call at a time.
PropertyUpdateOutcome UpdateSchemaProperties(const DAL&, const std::vector<schema::PropertyParams>& changes,
                                             const PropertyUpdateOptions& options = {});

// Sends the whole batch in one "Schema.Toggle" call; the service's error is
// returned unchanged.
Result<void> UpdateSchemaCollections(const DAL&, const schema::ToggleParams& params);

}  // namespace qx::dal
