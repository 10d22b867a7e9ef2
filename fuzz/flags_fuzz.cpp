// The command-line parser and the value readers behind its flags: durations,
// integers, comma-separated lists, booleans and the time forms operators type.
// Input lines are the arguments of one command line. Nothing may crash, and a
// value that reads writes back to text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command.h"
#include "cmdline/flags.h"
#include "core/decimal.h"
#include "core/io.h"
#include "core/time.h"
#include "fuzz_util.h"
#include "print/duration.h"

namespace {

using qx::fuzz::require;

struct Params {
  std::string text, group;
  bool flag = false, other = false;
  int64_t number = 0;
  qx::Duration window{};
  std::vector<std::string> list, array;
};

// A root with a persistent flag, a group with a subcommand, and a leaf with
// every flag kind, as the real tree has them.
struct Tree {
  Params p;
  qx::cmdline::Command root{"quorvex", "root"};

  Tree() {
    root.persistentFlags().string(&p.group, "profile", 'p', "", "persistent");
    auto leaf = std::make_unique<qx::cmdline::Command>("run", "leaf");
    leaf->flags().string(&p.text, "warehouse", 'w', "", "string");
    leaf->flags().boolean(&p.flag, "raw", 'r', false, "bool");
    leaf->flags().boolean(&p.other, "debug", 'd', false, "bool");
    leaf->flags().int64(&p.number, "pipeline", 'n', 0, "int");
    leaf->flags().duration(&p.window, "since", 's', qx::Duration{}, "duration");
    leaf->flags().stringList(&p.list, "projects", 'P', "list");
    leaf->flags().stringArray(&p.array, "env", 'e', "array");
    leaf->setRun([](qx::cmdline::Command&, const std::vector<std::string>&) -> qx::Result<void> { return {}; });
    root.add(std::move(leaf));
    auto group = std::make_unique<qx::cmdline::Command>("sync", "group");
    group->persistentFlags().int64(&p.number, "hours", 0, 1, "int");
    auto sub = std::make_unique<qx::cmdline::Command>("logs", "sub");
    sub->setRun([](qx::cmdline::Command&, const std::vector<std::string>&) -> qx::Result<void> { return {}; });
    group->add(std::move(sub));
    root.add(std::move(group));
  }
};

void values(std::string_view s) {
  if (auto d = qx::cmdline::parseDuration(s)) {
    // The texts the reports print for it, and rounding, must not overflow.
    (void)qx::print::Duration(*d);
    const std::string compact = qx::print::durationText(*d);
    (void)qx::print::roundDuration(*d, std::chrono::seconds(1));
    auto back = qx::cmdline::parseDuration(compact);
    require(back.has_value() && *back == *d, "a printed duration reads back");
  }
  (void)qx::cmdline::parseInt64(s);
  (void)qx::cmdline::parseBool(s);
  (void)qx::cmdline::parseCSVRecord(s);
  (void)qx::parseDecimal(s);
  if (auto t = qx::parseRFC3339(s)) {
    auto back = qx::parseRFC3339(t->rfc3339Nano());
    require(back.has_value() && *back == *t && back->offset == t->offset, "a printed time reads back");
    (void)t->historyForm();
    (void)t->civil();
  }
  if (auto t = qx::parseMinuteForm(s)) {
    auto back = qx::parseMinuteForm(t->minuteForm());
    require(back.has_value() && *back == *t, "a printed minute reads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t start = 0; start <= text.size() && args.size() < 32;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& a : args) values(a);

  Tree tree;
  std::ostringstream out, err;
  std::istringstream in;
  qx::IO io(out, err, in, false);
  (void)qx::cmdline::execute(tree.root, args, io);
  return 0;
}
