/*
 * Holds a fixed table of six warehouse kinds, each with its QA warehouse ID and three test project
 * IDs, and finds a kind's entry by a linear scan on its exact slug.
 */
#include "clients/qa/deployment.h"

namespace qx::qa {

const std::array<KindFixtures, 6>& fixtures() {
  // A constexpr static array of views of string literals, so the table and any pointer fixturesFor
  // returns stay valid for the whole program.
  static constexpr std::array<KindFixtures, 6> kFixtures = {{
      {"redshift", "qa-warehouse-redshift", {"qa-project-redshift-1", "qa-project-redshift-2", "qa-project-redshift-3"}},
      {"bigquery", "qa-warehouse-bigquery", {"qa-project-bigquery-1", "qa-project-bigquery-2", "qa-project-bigquery-3"}},
      {"postgres", "qa-warehouse-postgres", {"qa-project-postgres-1", "qa-project-postgres-2", "qa-project-postgres-3"}},
      {"db2", "qa-warehouse-db2", {"qa-project-db2-1", "qa-project-db2-2", "qa-project-db2-3"}},
      {"snowflake",
       "qa-warehouse-snowflake",
       {"qa-project-snowflake-1", "qa-project-snowflake-2", "qa-project-snowflake-3"}},
      {"azuresqldw",
       "qa-warehouse-azuresqldw",
       {"qa-project-azuresqldw-1", "qa-project-azuresqldw-2", "qa-project-azuresqldw-3"}},
  }};
  return kFixtures;
}

const KindFixtures* fixturesFor(std::string_view dbType) {
  // The comparison is case-sensitive: "Redshift" or an empty slug matches no entry, and the
  // function returns nullptr.
  for (const auto& k : fixtures())
    if (k.DBType == dbType) return &k;
  return nullptr;
}

}  // namespace qx::qa
