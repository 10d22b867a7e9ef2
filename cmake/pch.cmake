# Precompiled headers. Most files spend more of their compile time reading the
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
