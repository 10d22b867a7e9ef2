// The object a command group's commands run on: it holds that group's service
// access object, the process's streams and whoever answers the commands'
// questions. The root-level commands share one; each group has its own (the
// qa group calls its runner QA).
#pragma once

#include <memory>

#include "cmd/shared/prompter.h"
#include "core/io.h"

namespace qx::dal {
struct DAL;
}

namespace qx::cmd {

struct Runner {
  std::shared_ptr<dal::DAL> dal;
  IO* io = nullptr;  // standard streams of the process (or of a test)
  // Answers the commands' questions in place of the operator at io; tests
  // set it to script the answers. Left empty, prompt() talks over io.
  std::shared_ptr<Prompter> prompter;

  dal::DAL& d() const { return *dal; }

  // Who the commands ask: the prompter when one is set, else the operator at
  // io (followed when io is pointed elsewhere).
  Prompter& prompt() const {
    if (prompter) return *prompter;
    if (!atIO_ || &atIO_->io() != io) atIO_ = std::make_shared<IOPrompter>(*io);
    return *atIO_;
  }

  // The operator at io, made on first use; not to be set by hand.
  mutable std::shared_ptr<IOPrompter> atIO_;
};

using QA = Runner;

}  // namespace qx::cmd
