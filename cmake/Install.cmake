# What `cmake --install` puts in place, and so what the release packages hold:
#   bin/      Windows: VESK.dll, VESKC.dll (the C interface), VESKSim.dll (the simulator's C
#             interface), the C++ runtime DLLs they need; vesk-demo (both platforms)
#   lib/      libVESK.so, libVESKC.so and libVESKSim.so with their so-name links (Linux) or the
#             DLLs' import libraries: mingw's libVESK.dll.a, libVESKC.dll.a, libVESKSim.dll.a,
#             Microsoft's VESK.lib, VESKC.lib, VESKSim.lib and the .def files (Windows);
#             the simulator's static libraries; cmake/VESK/ for find_package(VESK); pkgconfig/
#             with vesk.pc, veskc.pc, vesk-sim.pc and vesksim.pc. lib/x86_64-linux-gnu/ in the .deb
#             (VESK_PACKAGE_DEB)
#   include/  vesk/ (every public header); vesk-sim/sim/ and vesk-sim/portkit/ (the simulator's)
#   doc/ and examples/ (Windows), share/doc/vesk/ and share/doc/vesk/examples/ (Linux): the host
#             guide and the example hosts' sources
#   bindings/python/ (Windows), share/vesk/bindings/python/ (Linux): the Python wheel
#   wireshark/ (Windows), lib/<arch>/wireshark/plugins/ (Linux, Wireshark's global Lua plugin
#             folder once under /usr): the dissector vesk.lua
# Every file belongs to one component, one .deb package each (cmake/Packaging.cmake): libvesk,
# libveskc, libvesksim (the shared libraries a program runs with), dev (everything a build
# needs), tools (the programs).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The targets of the export set VESKTargets, each found as VESK::<its export name>: the driver
# library, and these (the headers and the static libraries). The example hosts are shipped as
# sources (examples/<name>, each a CMake project building a program of that name, which the
# package test builds from the package and runs). The C interface's library joins the export set
# from capi/ (VESK::VESKC); its example host is c-host.
set(VESK_PACKAGE_TARGETS vesk_headers)
if(VESK_BUILD_SIM)
  list(APPEND VESK_PACKAGE_TARGETS vesk_sim vesk_portkit)
endif()
set(VESK_PACKAGE_EXAMPLES host)
if(VESK_BUILD_CAPI)
  list(APPEND VESK_PACKAGE_EXAMPLES c-host)
endif()
# The simulator's C interface (simc/, VESK::VESKSim) has a C host; the Python package
# (bindings/python/, its wheel) a Python host, a script without a CMake project.
if(VESK_BUILD_CAPI AND VESK_BUILD_SIM)
  list(APPEND VESK_PACKAGE_EXAMPLES sim-c-host)
  if(VESK_BUILD_PYTHON)
    list(APPEND VESK_PACKAGE_EXAMPLES python-host)
  endif()
endif()

if(WIN32)
  set(VESK_INSTALL_DOCDIR doc)
  set(VESK_INSTALL_EXAMPLESDIR examples)
else()
  set(VESK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesk)
  set(VESK_INSTALL_EXAMPLESDIR ${VESK_INSTALL_DOCDIR}/examples)
endif()
set(VESK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VESK)

include(${CMAKE_CURRENT_LIST_DIR}/InstallLibrary.cmake)
vesk_install_shared_library(VESK libvesk)
install(TARGETS ${VESK_PACKAGE_TARGETS} EXPORT VESKTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vesk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(VESK_BUILD_SIM)
  # Under a folder of their own, so that their include lines ("sim/...", "portkit/...") work
  # as they are and nothing else lands in the consumer's include/.
  foreach(part sim portkit)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${part}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk-sim/${part}
            COMPONENT dev FILES_MATCHING PATTERN "*.h")
  endforeach()
endif()
if(WIN32)
  # Stripped, each with a version resource (cmake/ShippedRuntime.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/ShippedRuntime.cmake)
  install(FILES ${VESK_SHIPPED_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libvesk)
endif()
if(TARGET vesk-demo)
  # It loads the driver by its so-name, found through its run path in the tarball (bin/../lib)
  # and in the system's folder from the .deb.
  file(RELATIVE_PATH vesk_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(vesk-demo PROPERTIES INSTALL_RPATH "$ORIGIN/${vesk_bin_to_lib}")
  vesk_install_program(vesk-demo DESCRIPTION "VESK-01 demo: a filling day on simulated dispensers")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION ${VESK_INSTALL_DOCDIR} COMPONENT dev)

# For the field, with the tools: the field guide (in the .deb in vesk-tools' own folder of
# /usr/share/doc, where a station that has only the tools finds it) and every manual page of
# docs/man/ (<program>.<section>, roff man(7)), its title given the version (cmake/ManPage.cmake);
# on Linux under share/man/man<section>/, compressed as Debian wants them (gzip -9n: no name or
# time in the header), in the zip under doc/man/ as they are.
if(VESK_PACKAGE_DEB)
  set(vesk_field_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesk-tools)
else()
  set(vesk_field_docdir ${VESK_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/field-guide.md DESTINATION ${vesk_field_docdir} COMPONENT tools)
file(GLOB vesk_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
find_program(VESK_GZIP gzip REQUIRED)
set(vesk_man_outputs)
foreach(page ${vesk_man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  set(out ${PROJECT_BINARY_DIR}/man/${name})
  set(commands COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${out} -DVERSION=${PROJECT_VERSION} -P
                       ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake)
  if(WIN32)
    set(destination ${VESK_INSTALL_DOCDIR}/man)
  else()
    list(APPEND commands COMMAND ${VESK_GZIP} -9nf ${out})
    set(out ${out}.gz)
    set(destination ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
  add_custom_command(OUTPUT ${out} ${commands} DEPENDS ${page} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
                     COMMENT "The manual page ${name}" VERBATIM)
  install(FILES ${out} DESTINATION ${destination} COMPONENT tools)
  list(APPEND vesk_man_outputs ${out})
endforeach()
add_custom_target(vesk_man_pages ALL DEPENDS ${vesk_man_outputs})
foreach(example ${VESK_PACKAGE_EXAMPLES})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${example} DESTINATION ${VESK_INSTALL_EXAMPLESDIR} COMPONENT dev)
endforeach()

# The Wireshark dissector. Debian's Wireshark loads Lua plugins from /usr/lib/<arch>/wireshark/
# plugins (tshark -G folders: "Global Lua Plugins"), so the .deb puts it there and Wireshark
# finds it with no step of the user's; the zip holds it for the user's own plugins folder.
if(WIN32)
  set(VESK_INSTALL_WIRESHARKDIR wireshark)
elseif(CMAKE_LIBRARY_ARCHITECTURE)
  set(VESK_INSTALL_WIRESHARKDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
  set(VESK_INSTALL_WIRESHARKDIR lib/wireshark/plugins)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/vesk.lua DESTINATION ${VESK_INSTALL_WIRESHARKDIR} COMPONENT tools)

# find_package(VESK): relocatable, so the package works wherever it is unpacked.
set(VESK_CONFIG_DEPENDENCIES)
if(VESK_BUILD_SIM AND NOT WIN32)
  set(VESK_CONFIG_DEPENDENCIES "find_dependency(Threads)")
endif()
install(EXPORT VESKTargets NAMESPACE VESK:: DESTINATION ${VESK_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VESKConfig.cmake.in ${PROJECT_BINARY_DIR}/VESKConfig.cmake
                              INSTALL_DESTINATION ${VESK_INSTALL_CMAKEDIR})
# A new major version changes the binary contract; a 32-bit package serves 32-bit builds only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VESKConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VESKConfig.cmake ${PROJECT_BINARY_DIR}/VESKConfigVersion.cmake
        DESTINATION ${VESK_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config. In the archives the prefix is taken from where the .pc file lies, so that they are
# relocatable; in the .deb it is /usr, as Debian's own .pc files have it, so that the flags name
# the system's folders and pkg-config leaves out those it searches anyway (nothing in them names
# the build machine's folder either way).
if(VESK_PACKAGE_DEB)
  set(VESK_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH vesk_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" vesk_pc_up "${vesk_pc_up}")
  set(VESK_PC_PREFIX "\${pcfiledir}/${vesk_pc_up}")
endif()
# vesk (the driver), veskc (its C interface), vesk-sim (the simulator's C++ libraries), vesksim
# (the simulator's C interface).
set(vesk_pc_files vesk)
if(VESK_BUILD_CAPI)
  list(APPEND vesk_pc_files veskc)
endif()
if(VESK_BUILD_SIM)
  list(APPEND vesk_pc_files vesk-sim)
  if(TARGET VESKSim)
    list(APPEND vesk_pc_files vesksim)
  endif()
  set(VESK_SIM_PC_LIBS)
  if(NOT WIN32)
    set(VESK_SIM_PC_LIBS " -pthread")
  endif()
endif()
foreach(pc ${vesk_pc_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()
