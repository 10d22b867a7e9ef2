# Precompiled headers and unity builds.
#
# Most files spend more of their compile time reading the
# standard library and fmt than compiling their own lines, so each group of
# targets reads them once, into one precompiled header that its other targets
# reuse: the libraries and programs of src/ one, the test programs (which add
# GoogleTest and the JSON library) another. A file must still include what it
# uses; the build with -DQX_PCH=OFF (no precompiled headers) checks that.
option(QX_PCH "compile with precompiled headers" ON)

set(QX_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdlib> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <tuple> <utility> <vector> <fmt/format.h>)

# qx_pch(target)        the target builds the source tree's precompiled header
# qx_pch(target FROM t) the target reuses t's (same compiler flags)
function(qx_pch target)
  if(NOT QX_PCH)
    return()
  endif()
  cmake_parse_arguments(arg "" "FROM" "HEADERS" ${ARGN})
  if(arg_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${QX_PCH_STD} ${arg_HEADERS})
  endif()
endfunction()

# Unity builds. A test program compiles as one file (its sources included one
# after the other), which takes a quarter of the work of compiling them one by
# one; the layers below the commands compile in batches of eight, the sandbox as
# one file. The commands (src/cmd) stay one file each, so that a change to a
# command recompiles that command alone. In a unity build the files of a batch
# share one translation unit: names in their anonymous namespaces must differ
# (a clash fails to compile). -DQX_UNITY=OFF compiles every file on its own,
# which suits a session of changing one test file over and over.
option(QX_UNITY "compile libraries, the sandbox and the test programs in batches" ON)

# qx_unity(target batch-size): 0 is one batch for the whole target.
function(qx_unity target size)
  if(QX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()
