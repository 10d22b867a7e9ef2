// A schema service and database service to run the schemas commands against.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "cmd/commands.h"
#include "cmd/runner.h"
#include "core/workers.h"
#include "fakes/dal_fixture.h"
#include "fakes/jsonrpc_server.h"
#include "fakes/records_fixtures.h"

namespace qx::schemas_fixture {

using nlohmann::json;
using fakes::Answer;

struct Prop {
  std::string name;
  bool enabled;
  std::string type;
};

inline json schemaJSON(const std::string& project, const std::string& source, const std::string& collection,
                const std::string& warehouse, bool enabled, const std::vector<Prop>& props) {
  json properties = json::object();
  for (const auto& p : props)
    properties[p.name] = {{"enabled", p.enabled},
                          {"type", p.type},
                          {"value_received", "v-" + p.name},
                          {"last_seen_at", "2024-05-01T10:00:00.5Z"},
                          {"created_at", "2024-01-01T00:00:00+02:00"}};
  return {{"project_id", project},     {"source", source},   {"collection", collection},
          {"warehouse_id", warehouse}, {"enabled", enabled}, {"properties", properties},
          {"created_at", "2023-06-01T12:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};
}

inline std::string text(const json& v, const char* key) {
  auto it = v.find(key);
  return it == v.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// The database service (workspace "acme" with warehouses w1 and w2 and
// projects p1 and p2) and a schema service that filters its schemas the way
// the real one does for the keys the tool sends.
struct SchemaService {
  fakes::JsonRpcServer svc;
  fakes::Streams s;
  cmd::Runner r;
  cmdline::Command root{"quorvex", ""};

  // Set to make the changing methods fail with this text.
  std::string propertyError, toggleError;
  // When set, only these properties are refused with propertyError.
  std::vector<std::string> failingProperties;
  // When set, "Schema.Property" is answered by onProperty, and "Schema.Get"
  // by onGet whenever that gives an answer (they run on the server's threads).
  std::function<Answer(const fakes::Request&)> onProperty;
  std::function<std::optional<Answer>(const fakes::Request&)> onGet;

  explicit SchemaService(std::vector<json> schemas, std::string input = "", bool color = false)
      : s(std::move(input), color) {
    fakes::serveDatabase(svc, {fakes::plainWarehouse("w1", "db-redshift", "main", true),
                               fakes::plainWarehouse("w2", "db-postgres", "spare", true)});
    const std::vector<json> projects = {fakes::project("p1", "web-app"), fakes::project("p2", "ios")};
    svc.serve("Project.GetAllByWorkspace", [projects](const fakes::Request&) { return Answer::result(projects); });
    svc.serve("Project.GetOne", [projects](const fakes::Request& req) {
      for (const auto& p : projects)
        if (p["id"] == req.params["id"]) return Answer::result(p);
      return Answer::error("not found");
    });
    svc.serve("Schema.Get", [this, schemas](const fakes::Request& req) {
      if (onGet)
        if (auto answer = onGet(req)) return *answer;
      const json& q = req.params;
      json out = json::array();
      for (const auto& sc : schemas) {
        const std::string project = text(sc, "project_id");
        bool projectOK = text(q, "project_id") == project;
        if (q["project_ids"].is_array())
          for (const auto& id : q["project_ids"]) projectOK = projectOK || id == project;
        auto matches = [&](const char* key) { return text(q, key).empty() || text(q, key) == text(sc, key); };
        if (projectOK && matches("warehouse_id") && matches("source") && matches("collection")) out.push_back(sc);
      }
      return Answer::result(out);
    });
    svc.serve("Schema.Property", [this](const fakes::Request& req) {
      if (onProperty) return onProperty(req);
      const bool refused = !propertyError.empty() &&
                           (failingProperties.empty() ||
                            std::find(failingProperties.begin(), failingProperties.end(),
                                      req.params.value("key", std::string())) !=
                                failingProperties.end());
      return refused ? Answer::error(propertyError) : Answer::result({{"success", true}});
    });
    svc.serve("Schema.Toggle", [this](const fakes::Request&) {
      return toggleError.empty() ? Answer::result({{"success", true}}) : Answer::error(toggleError);
    });
    r = cmd::Runner{fakes::makeDal(svc.url()), &s.io};
    root.add(cmd::newSchemasCommand(r));
  }

  // An import that failed leaves its look-ahead lookups running on their
  // own; they use this fixture's clients and services, so it waits for them.
  ~SchemaService() { waitForAbandonedWork(); }
  SchemaService(const SchemaService&) = delete;
  SchemaService& operator=(const SchemaService&) = delete;

  Result<void> run(std::vector<std::string> args) {
    args.insert(args.begin(), "schemas");
    return cmdline::execute(root, args, s.io);
  }

  // Requests that change something.
  size_t changesSent() const { return svc.callCount("Schema.Property") + svc.callCount("Schema.Toggle"); }
};

inline std::vector<json> twoSchemas() {
  return {schemaJSON("p1", "web", "pages", "w1", true,
                     {{"url", true, "varchar"}, {"id", true, "varchar"}, {"title", false, "text"}}),
          schemaJSON("p1", "api", "tracks", "w1", false, {{"event", false, "varchar"}})};
}

}  // namespace qx::schemas_fixture
