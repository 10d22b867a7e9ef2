# Start-up cost of the quorvex binary. A run that makes no request (help, a
# failing flag, no credentials) spent most of its time in the dynamic loader
# binding the symbols of libcrypto and libstdc++, so:
#   - libcrypto, like libcurl, is loaded on first use (src/core/libcrypto.cpp,
#     src/http/http.cpp); only their headers are used at build time;
#   - libstdc++ is linked into the binary (with an arc4random of our own,
#     src/glibc_compat.cpp, for the glibc reason below). libgcc is not: its static
#     unwinder calls _dl_find_object (glibc 2.35), and the binary is to start
#     on systems with glibc 2.34 (RHEL 9, Amazon Linux 2023, Ubuntu 22.04
#     has 2.35); libgcc_s.so.1 is on every system and brings its own;
#   - so are fmt (src/core/fmt_library.cpp) and pugixml, whose shared forms
#     would bring libstdc++.so back.
# The tests link the same code; only the binary links libstdc++ statically.
target_include_directories(qx_core SYSTEM PUBLIC $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
# fmt's headers compiled as before (FMT_SHARED only gives its API default
# visibility), so every object file stays as it was.
target_compile_definitions(qx_core PUBLIC $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
set_target_properties(pugixml::pugixml PROPERTIES INTERFACE_LINK_LIBRARIES pugixml::static)
target_include_directories(qx_core SYSTEM PUBLIC ${OPENSSL_INCLUDE_DIR})
target_link_libraries(qx_core PUBLIC ${CMAKE_DL_LIBS})
# Sanitizer runtimes expect the shared C++ library.
if(NOT QX_SANITIZE)
  target_link_options(quorvex PRIVATE -static-libstdc++ -shared-libgcc)
  # arc4random for that libstdc++, without glibc 2.36 (src/glibc_compat.cpp).
  target_sources(quorvex PRIVATE ${CMAKE_SOURCE_DIR}/src/glibc_compat.cpp)
endif()
