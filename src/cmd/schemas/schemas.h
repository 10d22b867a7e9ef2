// The schemas group: see which collections and properties of a customer's
// sources are loaded into a warehouse, and change them. The group command
// lists the selected schemas; `update` and `update-collections` change
// properties and collections in bulk; `export` writes the selection as CSV
// and `import` applies an edited CSV. Every command but import selects its
// schemas the same way (selectSchemas) from the group's persistent flags.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "clients/schema/records.h"
#include "cmd/runner.h"
#include "core/io.h"
#include "core/result.h"
#include "core/time.h"

namespace qx::dal {
struct PropertyFailure;
}

namespace qx::cmd::schemas {

// The group's filters, bound to its persistent flags.
struct Params {
  std::string WorkspaceSlug;
  std::vector<std::string> ProjectIDs;
  std::string WarehouseID;
  std::string Collections;  // regular expression, passed to the service as is
  std::string Properties;   // regular expression, passed to the service as is
  std::string Source;
};

// Flags of `update`.
struct UpdateParams {
  bool DryRun = false;
  std::string Type;
  bool Enable = false;
  bool Disable = false;
};

// Flags of `update-collections`.
struct UpdateCollectionsParams {
  bool DryRun = false;
  bool Enable = false;
  bool Disable = false;
};

struct ExportParams {};

// Flags of `import`: changes are only printed unless DryRun is false.
struct ImportParams {
  bool DryRun = true;
};

// The schemas the filters select. With a workspace slug the projects default
// to all of the workspace's, and without a warehouse ID the operator picks
// one warehouse of the workspace or all of them (asking through
// r.prompt()). Without a slug at least one project ID is required.
Result<std::vector<schema::Schema>> selectSchemas(Runner& r, const Params& p);

// selectSchemas before the read: the warehouse (empty: every one) and the
// projects whose schemas the filters select.
struct Scope {
  std::string warehouseID;
  std::vector<std::string> projectIDs;
};
Result<Scope> selectScope(Runner& r, const Params& p);

// Orders schemas (or anything naming one by the same members) by project
// ID, then source, then collection, byte by byte.
template <class S>
void sortSchemas(std::vector<S>& schemas) {
  std::sort(schemas.begin(), schemas.end(), [](const S& a, const S& b) {
    return std::tie(a.ProjectID, a.Source, a.Collection) < std::tie(b.ProjectID, b.Source, b.Collection);
  });
}

// The group command: every selected schema that has properties, in sorted
// order, as a header table and a property table. Relative times are measured
// against now.
Result<void> Get(Runner& r, const Params& p, const Time& now = Time::now());

// One schema as the listing shows it.
std::string printSchema(const Palette& pal, const schema::Schema& s, const Time& now);

// `update`: enables, disables or retypes the matched properties.
Result<void> Update(Runner& r, const Params& p, const UpdateParams& up);

// `update-collections`: enables or disables the matched collections.
Result<void> UpdateCollections(Runner& r, const Params& p, const UpdateCollectionsParams& up);

// Sends the property changes, up to a hundred at once, and reports them: a
// red line for each failed change as its call fails, then one summary line.
// Failed changes do not fail the command. A Ctrl-C while it runs stops
// starting calls; the calls in flight may end (or are given up on after a
// few seconds, as failures), the summary follows with a line saying how many
// changes were not sent, and the program ends with status 130.
Result<void> applyPropertyChanges(Runner& r, const std::vector<schema::PropertyParams>& changes);

// Why a property change failed, as its red line says: the service's or the
// transport's error, or, for a call given up on after a stop, that its
// outcome is unknown.
std::string propertyFailureText(const dal::PropertyFailure& f);

// Sends the collection changes as one batch and, on success, says how many
// were updated; the service's error is returned unchanged.
Result<void> applyCollectionChanges(Runner& r, std::vector<schema::Toggle> batch);

// `export`: the selected schemas as CSV on the output; the warehouse picker,
// when shown, goes to standard error so the output stays a CSV file.
Result<void> Export(Runner& r, const Params& p);

// `import`: reads an edited CSV from standard input, works out and prints
// what differs from the service's state and, unless it is a dry run, applies
// it. Every check happens while reading: a file with one bad row sends
// nothing.
Result<void> Import(Runner& r, const ImportParams& ip);

}  // namespace qx::cmd::schemas
