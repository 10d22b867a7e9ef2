// The program's version and the commit it was built from, for `quorvex
// --version` and for anything else that names the build (a trace's header,
// a bug report). The version is the project's (CMakeLists.txt); the commit is
// read from git at every build into one small generated source
// (cmake/version.cmake), so a new commit recompiles that file alone.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// "1.0.0"
std::string_view version();

// The abbreviated hash of the commit built ("9403735"); empty when the source
// was not a git checkout (a release tarball) or git was not available.
std::string_view buildCommit();

// "quorvex version 1.0.0 (commit 9403735)", or "quorvex version 1.0.0" when
// the commit is not known; no line end.
std::string versionLine();

}  // namespace qx
