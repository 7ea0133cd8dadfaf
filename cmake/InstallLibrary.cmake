# A shared library of the release, installed as the packages split it (cmake/Packaging.cmake):
# the library a program runs with (libX.so.2.50.0 with its so-name link libX.so.2, or X.dll) in
# the library's own component, which the .deb's library package is made of; the link a build
# links against (libX.so) and the DLL's import libraries in dev (mingw's libX.dll.a, and
# Microsoft's X.lib with the X.def both were made from: cmake/ImportLibrary.cmake). It joins the export set, so
# find_package(VESK) gives it as VESK::<its export name>.
#   vesk_install_shared_library(VESKC libveskc)
include_guard(GLOBAL)
include(GNUInstallDirs)

function(vesk_install_shared_library target component)
  install(TARGETS ${target} EXPORT VESKTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT dev
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(WIN32)
    get_target_property(lib ${target} VESK_MSVC_IMPORT_LIBRARY)
    get_target_property(def ${target} VESK_IMPORTS_DEF)
    install(FILES ${lib} ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
endfunction()
