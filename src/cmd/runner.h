// The object a command group's commands run on: it holds that group's service
// access object and nothing else. The root-level commands share one; each
// group has its own (the qa group calls its runner QA).
#pragma once

#include <memory>

#include "core/io.h"

namespace qx::dal {
struct DAL;
}

namespace qx::cmd {

struct Runner {
  std::shared_ptr<dal::DAL> dal;
  IO* io = nullptr;  // standard streams of the process (or of a test)

  dal::DAL& d() const { return *dal; }
};

using QA = Runner;

}  // namespace qx::cmd
