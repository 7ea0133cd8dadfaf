# Run by cpack after it has made the .deb files (CPACK_POST_BUILD_SCRIPTS), before their
# checksums. CPack gives every package with a shared library under /usr/lib a postinst and a
# postrm that run ldconfig; ours carry Debian's ldconfig trigger instead (control file
# "triggers"), so those two scripts come out again. A maintainer script that does anything else
# stops the build: it would be ours, and not to be dropped.
find_program(VESK_DPKG_DEB dpkg-deb REQUIRED)
set(vesk_ldconfig_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(vesk_ldconfig_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${VESK_DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text STREQUAL vesk_ldconfig_${script})
        message(FATAL_ERROR "${deb}: its ${script} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
      set(changed TRUE)
    endif()
  endforeach()
  if(changed)
    if(NOT EXISTS ${tree}/DEBIAN/triggers)
      message(FATAL_ERROR "${deb}: a library package without the ldconfig trigger")
    endif()
    execute_process(COMMAND ${VESK_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
