# The release packages (scripts/package runs cpack in builds of its own), each with a .sha256:
#   Windows  VESK-<version>-win32.zip               everything in one archive
#   Linux    VESK-<version>-linux-x86_64.tar.gz     everything in one archive; unpack anywhere
#            the .deb packages (a build with VESK_PACKAGE_DEB), installing under /usr, one per
#            install component:
#              component   package       holds
#              libvesk     libvesk2      libVESK.so.2 and libVESK.so.<version>
#              libveskc    libveskc2     libVESKC.so.2 and libVESKC.so.<version>
#              libvesksim  libvesksim2   libVESKSim.so.2 and libVESKSim.so.<version>
#              dev         libvesk-dev   the headers, the links libX.so, the static libraries, the
#                                        CMake package, the pkg-config files, the example hosts,
#                                        the host guide, the bindings
#              tools       vesk-tools    the programs (vesk-demo, vesk-replay, ...: cmake/
#                                        InstallProgram.cmake), their manual pages, the field
#                                        guide, the Wireshark dissector
#            each named <package>_<version>-<release>_<architecture>.deb.
#
# A file joins a package through the component of its install() rule:
#   install(FILES x DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk COMPONENT dev)
#   install(TARGETS vesk-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# A rule without a component stops the configure step (it would land in no package). The
# archives hold every component.
#
# A new shared library joins as a package of its own: install it with
# vesk_install_shared_library(<target> <component>) (cmake/InstallLibrary.cmake: the library in
# its component, the link libX.so and the import library in dev) and give the component a
# vesk_deb_package(... LIBRARY ...) line below, with DEPENDS naming the project's libraries it
# links (dpkg-shlibdeps finds only the system's), and add it to dev's DEPENDS. A line whose
# component installs nothing makes no package, so it may come before the library does
# (libvesksim's does). A new component needs a line too: configuring stops without one.
set(CPACK_PACKAGE_NAME VESK)
set(CPACK_PACKAGE_VENDOR "VESK project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
elseif(VESK_PACKAGE_DEB)
  set(CPACK_GENERATOR DEB)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} CPACK_SYSTEM_NAME)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF) # one archive with everything

get_cmake_property(vesk_components COMPONENTS)
if("Unspecified" IN_LIST vesk_components)
  message(FATAL_ERROR "an install() rule without COMPONENT: give it one of ${vesk_components} "
                      "(cmake/Packaging.cmake)")
endif()

if(VESK_PACKAGE_DEB)
  # The multiarch folder must have reached every install rule (GNUInstallDirs read before the
  # top level set it would have fixed lib/).
  if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
    message(FATAL_ERROR "VESK_PACKAGE_DEB: the libraries would install into ${CMAKE_INSTALL_LIBDIR}, "
                        "not lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(VESK_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE vesk)
  # No mail reaches it (a reserved domain): the project has no public address.
  set(VESK_DEB_MAINTAINER "VESK project <vesk@example.invalid>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESK_DEB_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # libc6, libgcc-s1, libstdc++6 as each file needs them
  # The libraries' shlibs files: a program built against 2.50 needs 2.50 or later of its major.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/DropLdconfigScripts.cmake)

  # Every package's /usr/share/doc/<package>/: the copyright file and the changelog, dated by
  # SOURCE_DATE_EPOCH when it is set (scripts/package sets the commit's).
  string(TIMESTAMP VESK_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP VESK_DEB_YEAR "%Y" UTC)
  set(vesk_deb_dir ${PROJECT_BINARY_DIR}/deb)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/copyright.in ${vesk_deb_dir}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${vesk_deb_dir}/changelog @ONLY)
  find_program(VESK_GZIP gzip REQUIRED)
  execute_process(COMMAND ${VESK_GZIP} -9nc ${vesk_deb_dir}/changelog OUTPUT_FILE ${vesk_deb_dir}/changelog.Debian.gz
                  COMMAND_ERROR_IS_FATAL ANY)

  # vesk_deb_package(<component> <package> SECTION <section> | LIBRARY  SUMMARY <line>
  #                  DESCRIPTION <lines of at most 80 characters>  [DEPENDS <components>...])
  # LIBRARY: a shared library's package (section libs), with its shlibs file and the ldconfig
  # trigger instead of maintainer scripts. DEPENDS: the project's components whose packages it
  # needs, at its own version (those that make no package are left out).
  set(vesk_deb_known)
  function(vesk_deb_package component package)
    cmake_parse_arguments(PARSE_ARGV 2 arg "LIBRARY" "SECTION;SUMMARY;DESCRIPTION" "DEPENDS")
    string(TOUPPER ${component} c)
    set(depends)
    foreach(other IN LISTS arg_DEPENDS)
      if(other IN_LIST vesk_components)
        list(APPEND depends "${vesk_deb_package_${other}} (= ${VESK_DEB_VERSION})")
      endif()
    endforeach()
    list(JOIN depends ", " depends)
    if(arg_LIBRARY)
      set(arg_SECTION libs)
      set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/deb/triggers PARENT_SCOPE)
      # dpkg-shlibdeps runs in each package's staging folder: there it finds the project's
      # libraries in their own packages' folders (and takes their dependencies from DEPENDS).
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}
                                                     ../${component}/usr/${CMAKE_INSTALL_LIBDIR} PARENT_SCOPE)
    endif()
    set(vesk_deb_package_${component} ${package} PARENT_SCOPE)
    set(vesk_deb_known ${vesk_deb_known} ${component} PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
    if(component IN_LIST vesk_components)
      install(FILES ${vesk_deb_dir}/copyright ${vesk_deb_dir}/changelog.Debian.gz
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    endif()
  endfunction()

  vesk_deb_package(libvesk libvesk2 LIBRARY SUMMARY "driver for VESK-01 fuel dispensers" DESCRIPTION [[
The library a fuel-station host loads to control up to 32 VESK-01 dispensers
over its own serial lines: the table of operations (attach, price, preset,
start, stop, status, figures, counters, mode) behind the factory GetVM30.]])
  vesk_deb_package(libveskc libveskc2 LIBRARY DEPENDS libvesk
    SUMMARY "C interface to the VESK-01 fuel dispenser driver" DESCRIPTION [[
The driver's operations as plain C functions that return result codes, for
hosts in C and in other languages (Delphi, C#, Python): no C++ exception
crosses the interface.]])
  vesk_deb_package(libvesksim libvesksim2 LIBRARY
    SUMMARY "C interface to the VESK-01 dispenser simulator" DESCRIPTION [[
Simulated VESK-01 dispensers behind the C interface's port, to test a host in
any language without a dispenser.]])
  vesk_deb_package(dev libvesk-dev SECTION libdevel DEPENDS libvesk libveskc libvesksim
    SUMMARY "development files for the VESK-01 fuel dispenser driver" DESCRIPTION [[
What a host's build needs: the public headers (C++ and C), the links to the
shared libraries, the dispenser simulator and the recording dispatcher (static
libraries), the CMake package (find_package(VESK)), the pkg-config files vesk,
veskc and vesk-sim, the host guide and the example hosts.]])
  vesk_deb_package(tools vesk-tools SECTION utils DEPENDS libvesk
    SUMMARY "programs around the VESK-01 fuel dispenser driver" DESCRIPTION [[
For the station and the field engineer: vesk-demo runs a filling day on
simulated dispensers through the driver, showing every channel live and the
bytes on the wire; vesk-replay runs the driver's code against a trace recorded
at a station. With their manual pages, the field guide (the trace, and the
symptoms seen at a station with their causes) and the Wireshark dissector.]])

  foreach(component IN LISTS vesk_components)
    if(NOT component IN_LIST vesk_deb_known)
      message(FATAL_ERROR "install component ${component} has no .deb package: give it a "
                          "vesk_deb_package() line in cmake/Packaging.cmake")
    endif()
  endforeach()
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver for VESK-01 fuel dispensers, with a dispenser simulator to test hosts")
endif()

include(CPack)
