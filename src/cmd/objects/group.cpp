/*
 * Builds the `objects` command: the flags write into one Params object that the run closure
 * shares, so the values parsed from the command line reach objects::Objects when it runs.
 */
#include <memory>

#include "cmd/commands.h"
#include "cmd/objects/objects.h"

namespace qx::cmd {

std::unique_ptr<cmdline::Command> newObjectsCommand(Runner& r) {
  auto c = std::make_unique<cmdline::Command>("objects", "Manage data in the objects pipeline");
  auto p = std::make_shared<objects::Params>();
  auto& pf = c->persistentFlags();
  pf.string(&p->ProjectID, "project-id", 'p', "", "specify project (required)");
  pf.string(&p->Source, "source", 's', "", "override inferred source");
  pf.string(&p->Collection, "collection", 'c', "", "specify collection (required)");
  pf.stringList(&p->ObjectIDs, "object-id", 'o', "specify objects (required)");
  c->flags().boolean(&p->Raw, "raw", 'r', false, "skip pretty printing");
  // The closure keeps the runner by reference, so the runner must outlive the command, and shares
  // p so the flag targets stay alive.
  c->setRun([&r, p](cmdline::Command&, const std::vector<std::string>&) { return objects::Objects(r, *p); });
  return c;
}

}  // namespace qx::cmd
