# An empty directory at DIR, whatever was there: a Windows directory of a test's own.
#   cmake -DDIR=<path> -P FreshDirectory.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
