# Sanitizer builds, used by `make check` and `make fuzz` (scripts/check,
# scripts/fuzz); the normal build leaves QX_SANITIZE empty and is unchanged.
#   QX_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer; any
#                        finding stops the program. With clang the code also
#                        carries libFuzzer's coverage hooks, so the fuzz
#                        targets (fuzz/) link the very libraries the tests use
#                        and one build serves both.
#   QX_SANITIZE=thread   ThreadSanitizer.
set(QX_SANITIZE "" CACHE STRING "sanitizer build: empty, address or thread")

# The scripts configure these builds with the build type "Sanitize", which adds
# no flags of its own; the flags below optimise a little (-O1: inlined
# accessors keep the tests and the fuzzers several times faster than
# unoptimised code, for a little more compile time) and keep line tables for
# readable reports.

set(qx_sanitize_flags "")
if(QX_SANITIZE STREQUAL "address")
  set(qx_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(QX_FUZZ ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
elseif(QX_SANITIZE STREQUAL "thread")
  set(qx_sanitize_flags -fsanitize=thread)
  # This build compiles every file on its own and without precompiled headers
  # (cmake/compile_speed.cmake), so a file that does not include what it uses fails here.
  set(QX_PCH OFF)
  set(QX_UNITY OFF)
elseif(NOT QX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QX_SANITIZE must be empty, address or thread, not '${QX_SANITIZE}'")
endif()

if(qx_sanitize_flags)
  add_compile_options(${qx_sanitize_flags} -fno-omit-frame-pointer -O1 -gline-tables-only)
  add_link_options(${qx_sanitize_flags})
endif()
