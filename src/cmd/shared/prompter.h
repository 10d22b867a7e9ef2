// How an interactive command talks with the operator: it shows text and reads
// answers. Commands reach it through their Runner (Runner::prompt()); tests
// script it, either through an IO over string streams or by giving the Runner
// a Prompter of their own.
#pragma once

#include <string>
#include <string_view>

#include "core/io.h"
#include "core/palette.h"
#include "core/result.h"

namespace qx::cmd {

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual const Palette& pal() const = 0;
  // Shows text as it is: tables, notes, prompts.
  virtual void show(std::string_view text) = 0;
  // One answer line, its line feed kept as read. End of input, also after a
  // partial line, is an error.
  virtual Result<std::string> readAnswer() = 0;
};

// The operator at the process's streams: shows on io's output and reads io's
// input.
class IOPrompter final : public Prompter {
 public:
  explicit IOPrompter(IO& io) : io_(io) {}
  const Palette& pal() const override { return io_.pal(); }
  void show(std::string_view text) override { io_.out(text); }
  Result<std::string> readAnswer() override { return io_.readLine(); }
  IO& io() const { return io_; }

 private:
  IO& io_;
};

}  // namespace qx::cmd
