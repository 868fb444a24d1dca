# The Windows suite (label "windows"): the test folders whose logic needs no Linux-only oracle, built with
# mingw-w64 and run under wine, and the tests of the Windows platform files (tests/windows/).
set(windows_suites windows sha256 process)
foreach(suite ${windows_suites})
  add_subdirectory(${suite})
endforeach()

# Linux only, with the reason:
#   (filled in below as suites are ported)
