# make install and make package (a Debian and an RPM package).
#
# quorvex-docs (src/docs.cpp), a build-tree program that links the command
# tree, writes the manual pages (quorvex(1) and one page per visible command)
# and the bash, zsh and fish completion scripts into build/docs/, so that
# what is installed says exactly what the program's --help says. The pages
# are installed gzipped, as Debian ships them.
#
# Installed under the prefix (make install: PREFIX, default /usr/local, and
# DESTDIR; the package: /usr): the stripped bin/quorvex, the pages in
# share/man/man1, the completion scripts where each shell looks for them,
# and the copyright and changelog in share/doc/quorvex (changelog.gz: the
# package is a native one). quorvex-sandbox is a
# build-tree tool and is not installed.
include(GNUInstallDirs)

add_executable(quorvex-docs src/docs.cpp)
target_link_libraries(quorvex-docs PRIVATE qx_cmd)
target_compile_definitions(quorvex-docs PRIVATE QX_VERSION="${PROJECT_VERSION}")

set(QX_DOCS ${CMAKE_BINARY_DIR}/docs)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${QX_DOCS}/stamp
  COMMAND quorvex-docs ${QX_DOCS}
  COMMAND sh -c "gzip -9nf '${QX_DOCS}'/man1/*.1"
  COMMAND sh -c "gzip -9nc '${CMAKE_BINARY_DIR}/changelog.Debian' > '${QX_DOCS}/changelog.gz'"
  COMMAND ${CMAKE_COMMAND} -E touch ${QX_DOCS}/stamp
  DEPENDS quorvex-docs ${CMAKE_BINARY_DIR}/changelog.Debian
  COMMENT "Generating manual pages and completion scripts"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${QX_DOCS}/stamp)

install(TARGETS quorvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${QX_DOCS}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")
install(FILES ${QX_DOCS}/completion/quorvex DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${QX_DOCS}/completion/_quorvex DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${QX_DOCS}/completion/quorvex.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${QX_DOCS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvex)

# The Debian and RPM packages: what install puts under the prefix, with /usr as the
# prefix. Depends: the libraries the binary links, found by dpkg-shlibdeps,
# and the ones it loads with dlopen on first use (src/http/http.cpp,
# src/core/libcrypto.cpp), which no scan of the binary can see.
set(CPACK_GENERATOR DEB RPM)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Doraredevi pipeline operators <operators@doraredevi.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operators' command-line tool of the Doraredevi v2 loading pipeline")
# The synopsis line comes from the summary; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorvex shows and changes warehouse connections, starts and inspects
syncs, manages source schemas and feature settings, and runs QA and
maintenance jobs through the pipeline's in-house services and AWS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The RPM package (RHEL, Amazon Linux): the same files, and the same
# dependencies under their RPM names. rpmbuild finds the linked libraries
# (libc, libgcc_s) itself; the ones loaded with dlopen are named here.
# Directories other packages own (man1, the completion folders) are not
# claimed, and no /usr/lib/.build-id links are added: the package holds what
# the Debian one holds.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
set(CPACK_RPM_PACKAGE_REQUIRES "libcurl, openssl-libs >= 3")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1
    /usr/share/bash-completion /usr/share/bash-completion/completions
    /usr/share/zsh /usr/share/zsh/site-functions
    /usr/share/fish /usr/share/fish/vendor_completions.d)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
