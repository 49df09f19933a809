# What `cmake --install build --prefix P` puts under P, and the Debian package `./run package`
# makes of the same files with CPack:
#   bin/                 tavrind, tavrinctl, tavrin-echo, the twelve programs, the two partners
#   share/tavrin/        the message files the programs read (APD.MSG, CLI.MSG, ...)
#   include/             cpic.h, tavrin/appc.h
#   lib/                 libtavrin.so with its versioned names, tavrin.pc, the CMake package
#                        (find_package(Tavrin) gives Tavrin::tavrin)
#   lib/systemd/system/  tavrind@.service, its ExecStart naming P/bin/tavrind
#   share/man/           tavrind(8), tavrinctl(1), tavrin-network(5)
#   share/doc/tavrin/    tavrind.env, the settings file the unit reads
# Nothing of the tests or benchmarks is installed: only the targets named here are.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVRIN_INSTALLED_PROGRAMS tavrind tavrinctl tavrin-echo
  HUBWATCH SVCPROBE NOTEPOST LINKCTRL PULLDOC DOCFETCH DOCVAULT ordentry acctchk destadd destrem
  LINKMEND RDSPSRVR FileServer)
set(TAVRIN_INSTALLED_MESSAGE_FILES APD.MSG CLI.MSG APC.MSG APX.MSG)

foreach(program IN LISTS TAVRIN_INSTALLED_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(file IN LISTS TAVRIN_INSTALLED_MESSAGE_FILES)
  install(FILES ${TAVRIN_BIN_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin)
endforeach()

# The library, its headers and the CMake package.
set_target_properties(tavrin_shared PROPERTIES EXPORT_NAME tavrin)
install(TARGETS tavrin_shared EXPORT TavrinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TAVRIN_SDK_GENERATED}/include/cpic.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TAVRIN_SDK_GENERATED}/include/tavrin/appc.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavrin)
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tavrin)
install(EXPORT TavrinTargets NAMESPACE Tavrin:: DESTINATION ${cmake_package_dir})
configure_package_config_file(dist/cmake/TavrinConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TavrinConfig.cmake INSTALL_DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TavrinConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TavrinConfig.cmake
  ${CMAKE_BINARY_DIR}/package/TavrinConfigVersion.cmake DESTINATION ${cmake_package_dir})

# tavrin.pc finds its prefix from where it lies, so it holds wherever the tree is installed.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(dist/tavrin.pc.in ${CMAKE_BINARY_DIR}/package/tavrin.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tavrin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The unit names the tavrind of the prefix installed into, which is known only at install time.
set(TAVRIN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where the systemd unit is installed, under the prefix unless absolute")
install(CODE "
  set(unit_dir \"${TAVRIN_SYSTEMD_UNIT_DIR}\")
  if(NOT IS_ABSOLUTE \"\${unit_dir}\")
    set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${unit_dir}\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/dist/systemd/tavrind@.service\" unit)
  set(bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\")
  string(REPLACE \"/opt/tavrin/bin/\" \"\${bin}\" unit \"\${unit}\")
  set(path \"\$ENV{DESTDIR}\${unit_dir}/tavrind@.service\")
  message(STATUS \"Installing: \${path}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${unit_dir}\")
  file(WRITE \"\${path}\" \"\${unit}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${path}\")
")
install(FILES dist/systemd/tavrind.env DESTINATION ${CMAKE_INSTALL_DOCDIR})

# tavrinctl's completion, where bash-completion looks for it by the command's name.
install(FILES dist/bash-completion/tavrinctl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/dist/debian/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/debian/changelog)
add_custom_target(tavrin_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages, compressed as Debian keeps them.
set(man_pages tavrind.8 tavrinctl.1 tavrin-network.5)
foreach(page IN LISTS man_pages)
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/dist/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/dist/man/${page})
  list(APPEND compressed_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(tavrin_man_pages ALL DEPENDS ${compressed_pages})

# The Debian package: `cpack` in the build folder (./run package) writes tavrin_VERSION_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SNA node service with APPC and CPI-C programs")
set(CPACK_PACKAGE_DESCRIPTION "tavrind runs one SNA node: it carries APPC and CPI-C
conversations between programs and, over authenticated TCP links, to other
nodes. The package holds tavrind, tavrinctl, the twelve programs and their
partners, the C headers cpic.h and tavrin/appc.h and libtavrin for programs
of your own, and a systemd unit, tavrind@.service.")
set(TAVRIN_PACKAGE_MAINTAINER "Tavrin maintainers <maintainers@tavrin.invalid>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# shlibs for libtavrin, and ldconfig run by the trigger when the library comes or goes.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postinst
  ${CMAKE_SOURCE_DIR}/dist/debian/postrm ${CMAKE_SOURCE_DIR}/dist/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
