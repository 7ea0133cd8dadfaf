# Run by the build (cmake/Install.cmake): a manual page of docs/man/ as the packages ship it, the
# version put into its title line (.TH NAME SECTION DATE "VESK" ... gets "VESK <version>"), so
# that the pages do not write the version themselves.
#   cmake -DIN=<page> -DOUT=<file> -DVERSION=<version> -P ManPage.cmake
file(READ ${IN} text)
string(REGEX REPLACE "(^|\n)(\\.TH [^\n]* )\"VESK\" " "\\1\\2\"VESK ${VERSION}\" " versioned "${text}")
if(versioned STREQUAL text)
  message(FATAL_ERROR "${IN}: no title line .TH NAME SECTION DATE \"VESK\" \"VESK tools\"")
endif()
file(WRITE ${OUT} "${versioned}")
