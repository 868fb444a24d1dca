# The Windows suite (label "windows"): the test folders whose logic needs no Linux-only oracle, built with
# mingw-w64 and run under wine, and the tests of the Windows platform files (tests/windows/).
set(windows_suites windows sha256 process)
foreach(suite ${windows_suites})
  add_subdirectory(${suite})
endforeach()
# The window under wine in a private Xvfb, driven by a program of the Linux tree (tests/window/CMakeLists.txt).
add_subdirectory(window)

# Linux only, with the reason (what the suite needs that the Windows tree does not have):
#   iso, disc          images made by xorriso and genisoimage; fork and /proc for the interrupted copies
#   ioplift, recomp    Unicorn runs and modules built by the mipsel cross tools
#   iop                IRX fixtures linked by the mipsel binutils
#   demo_game          Unicorn runs of the demo's IOP modules
#   window             state tests on images made by xorriso (the window itself runs here, under wine, driven from Linux)
#   e2e                the e2e runs build the game with the Linux toolchain
#   cache, translate, vu1lift, vu_images, lift, records, native_build, run, files
#                      shell helpers of tests/support (popen, sha256sum, shell stand-ins for tools) or fork
# Not ported yet, though nothing Linux-only was found in them: entry, layout, plx, timing, tools, layers.
