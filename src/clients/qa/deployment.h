// The deployment's QA fixtures: for each warehouse kind that QA covers, the QA
// warehouse that receives QA syncs of that kind and the test projects used
// when no project is named. These identify records of this deployment's
// database service; a deployment with other QA records changes them here and
// nowhere else.
#pragma once

#include <array>
#include <string_view>

namespace qx::qa {

struct KindFixtures {
  std::string_view DBType;                      // a warehouse kind slug
  std::string_view DefaultWarehouse;            // the QA warehouse of that kind
  std::array<std::string_view, 3> TestProjects;  // test project IDs
};

// The kinds QA covers, in the order a run over every kind takes them:
// redshift, bigquery, postgres, db2, snowflake, azuresqldw. azuresqldb has no
// QA warehouse.
const std::array<KindFixtures, 6>& fixtures();

// The fixtures of one kind, or nullptr when QA does not cover it (the slug
// must match exactly).
const KindFixtures* fixturesFor(std::string_view dbType);

}  // namespace qx::qa
