# What `cmake --install` puts in place, and so what the release packages hold:
#   bin/      Windows: VESK.dll, VESKC.dll (the C interface), VESKSim.dll (the simulator's C
#             interface), the C++ runtime DLLs they need, vesk-demo.exe
#   lib/      libVESK.so, libVESKC.so and libVESKSim.so with their so-name links (Linux) or the
#             DLLs' import libraries libVESK.dll.a, libVESKC.dll.a and libVESKSim.dll.a (Windows);
#             the simulator's static libraries; cmake/VESK/ for find_package(VESK); pkgconfig/
#             with vesk.pc and vesk-sim.pc
#   include/  vesk/ (every public header); vesk-sim/sim/ and vesk-sim/portkit/ (the simulator's)
#   doc/ and examples/ (Windows), share/doc/vesk/ and share/doc/vesk/examples/ (Linux): the host
#             guide and the example hosts' sources
#   bindings/python/ (Windows), share/vesk/bindings/python/ (Linux): the Python wheel
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every target of the export set VESKTargets, each found as VESK::<its export name>, and the
# example hosts shipped as sources (examples/<name>, each a CMake project building a program of
# that name, which the package test builds from the package and runs). The C interface's library
# joins the export set from capi/ (VESK::VESKC); its example host is c-host.
set(VESK_PACKAGE_TARGETS VESK vesk_headers)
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

install(TARGETS ${VESK_PACKAGE_TARGETS} EXPORT VESKTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vesk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(VESK_BUILD_SIM)
  # Under a folder of their own, so that their include lines ("sim/...", "portkit/...") work
  # as they are and nothing else lands in the consumer's include/.
  foreach(part sim portkit)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${part}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk-sim/${part}
            FILES_MATCHING PATTERN "*.h")
  endforeach()
endif()
if(WIN32)
  install(FILES ${VESK_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET vesk-demo)
    install(TARGETS vesk-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION ${VESK_INSTALL_DOCDIR})
foreach(example ${VESK_PACKAGE_EXAMPLES})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${example} DESTINATION ${VESK_INSTALL_EXAMPLESDIR})
endforeach()

# find_package(VESK): relocatable, so the package works wherever it is unpacked.
set(VESK_CONFIG_DEPENDENCIES)
if(VESK_BUILD_SIM AND NOT WIN32)
  set(VESK_CONFIG_DEPENDENCIES "find_dependency(Threads)")
endif()
install(EXPORT VESKTargets NAMESPACE VESK:: DESTINATION ${VESK_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VESKConfig.cmake.in ${PROJECT_BINARY_DIR}/VESKConfig.cmake
                              INSTALL_DESTINATION ${VESK_INSTALL_CMAKEDIR})
# A new major version changes the binary contract; a 32-bit package serves 32-bit builds only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VESKConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VESKConfig.cmake ${PROJECT_BINARY_DIR}/VESKConfigVersion.cmake
        DESTINATION ${VESK_INSTALL_CMAKEDIR})

# pkg-config: prefix taken from where the .pc file lies, so it is relocatable too.
file(RELATIVE_PATH VESK_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VESK_PC_PREFIX "${VESK_PC_PREFIX}")
set(vesk_pc_files vesk)
if(VESK_BUILD_SIM)
  list(APPEND vesk_pc_files vesk-sim)
  set(VESK_SIM_PC_LIBS)
  if(NOT WIN32)
    set(VESK_SIM_PC_LIBS " -pthread")
  endif()
endif()
foreach(pc ${vesk_pc_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
