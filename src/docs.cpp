// quorvex-docs: writes the manual pages and the shell completion scripts of
// quorvex's command tree into a folder. Run by the build (cmake/install.cmake)
// so that what is installed always matches the program's own --help.
//   quorvex-docs <folder>   writes <folder>/man1/*.1 and <folder>/completion/
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include "aws/session.h"
#include "cmdline/command.h"
#include "cmd/shared/manpage.h"
#include "cmd/root.h"
#include "config/config.h"
#include "core/io.h"
#include "dal/dal.h"

#ifndef QX_VERSION
#define QX_VERSION "0"
#endif

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) std::cerr << "quorvex-docs: cannot write " << path << "\n";
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvex-docs <folder>\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // The tree as the program builds it, on services that are never called:
  // no environment is read and nothing is sent.
  std::ostringstream captured, discard;
  std::istringstream none;
  qx::IO io(captured, discard, none, false);
  const qx::config::Config config = qx::config::defaults();
  auto tree = [&] {
    qx::cmd::Dals dals;
    for (auto& d : dals)
      d = qx::dal::build(config, qx::aws::Session([](std::string_view) { return std::optional<std::string>{}; }));
    return qx::cmd::buildTree(io, dals);
  };

  std::error_code ec;
  std::filesystem::remove_all(out / "man1", ec);
  std::filesystem::create_directories(out / "man1");
  std::filesystem::create_directories(out / "completion");
  bool ok = true;
  // The scripts exactly as `quorvex completion <shell>` prints them, run
  // through the parser (which adds its help command to the tree). The pages
  // come from a tree of their own: the parser's help command gets no page,
  // and making them registers each command's --help flag early, which would
  // change the order the scripts list the flags in.
  auto completed = tree();
  for (const auto& [shell, file] : {std::pair{"bash", "quorvex"}, {"zsh", "_quorvex"}, {"fish", "quorvex.fish"}}) {
    captured.str("");
    if (auto r = qx::cmdline::execute(*completed.root, {"completion", shell}, io); !r) {
      std::cerr << "quorvex-docs: " << r.error().message << "\n";
      return 1;
    }
    ok = write(out / "completion" / file, captured.str()) && ok;
  }
  for (const auto& page : qx::cmd::manPages(*tree().root, QX_VERSION))
    ok = write(out / "man1" / (page.name + ".1"), page.text) && ok;
  return ok ? 0 : 1;
}
