# The Windows suite (label "windows"): the test folders whose logic needs no Linux-only oracle, built with
# mingw-w64 and run under wine, and the tests of the Windows platform files (tests/windows/, which also runs the
# whole job of the Windows program beside the Linux program's: demo_job.sh). vu1lift and vu_images compile what the
# Windows programs lift while the tree builds, under wine (cmake/wine_at_build.sh); build_lift_match.sh compares it
# with the Linux tree's.
set(windows_suites windows sha256 process entry layout plx timing tools layers files records run cache translate
  native_build lift vu1lift vu_images)
foreach(suite ${windows_suites})
  add_subdirectory(${suite})
endforeach()
# The window under wine in a private Xvfb, driven by a program of the Linux tree (tests/window/CMakeLists.txt).
add_subdirectory(window)

# Files of those folders that stay Linux-only (named -posix), with the reason:
#   entry/entry_program_test-posix.cc     runs the Linux program through env(1) with a clean environment and the
#                                         Linux layout (tools/kel_vane, HOME); the Windows program's entry runs
#                                         are in windows/non_ascii_test.cc and windows/demo_job.sh
#   layout/player_data_dir_test-posix.cc  the Linux fallbacks (XDG_DATA_HOME, HOME); Windows: windows/data_dir_test.cc
#   layout/build_root_test-posix.cc       symbolic links in the release and inode fingerprints of the builder copy;
#                                         the Windows builder copy is made and reused in windows/demo_job.sh
#   plx/spu2_adpcm_test-posix.cc          FFmpeg's ADPCM decoder as the oracle: Debian builds FFmpeg for Linux only
#   process/*-posix.cc                    the POSIX containment (keeper process, signals, terminal input)
#   files/ atomic_write, sync_directory   (#ifndef _WIN32 cases) a file size limit for the full disk, symbolic
#                                         links (mingw-w64's std::filesystem makes none), the execute bit, and
#                                         permissions that bind only an unprivileged POSIX user
#   records/backslash_name_test-posix.cc  a backslash inside a file name (a separator on Windows)
#   records/entry_ready_test-posix.cc     runs the Linux program through the shell
#   records/generation_record_test.cc     (#ifndef _WIN32 case) symbolic links and a named pipe in the output
#   run/run_test.cc                       (#ifndef _WIN32 cases) the lease from a forked process (on Windows:
#                                         windows/lease_test.cc) and a read-only folder for an unprivileged user
#   cache/runtime_inputs_test-posix.cc    the Linux module names (on Windows: windows/producer_modules_test.cc)
#   cache/translator_inputs_test-posix.cc shell scripts stand in for the translator
#   cache/tree_inputs_test-posix.cc       symbolic links and the execute bit in the release tree
#   cache/vu_producer_identity_test-posix.cc  sha256sum and cmake -P on the host as the oracle
#   cache/tool_commands_test-posix.cc     verdax_tool through popen, its standard error kept apart
#   translate/recomp_config_test.cc       (#ifndef _WIN32 case) python3's tomllib on the host as the oracle
#   native_build/system_tools_test-posix.cc  builds with the host's own cmake, ninja and clang
#   native_build/build_game_test.cc       (#ifndef _WIN32 case) a build ended by a signal
#
# Linux only, with the reason (what the suite needs that the Windows tree does not have):
#   iso, disc          images made by xorriso and genisoimage; fork and /proc for the interrupted copies
#   ioplift, recomp    Unicorn runs and modules built by the mipsel cross tools
#   iop                IRX fixtures linked by the mipsel binutils
#   demo_game          Unicorn runs of the demo's IOP modules
#   window             state tests on images made by xorriso (the window itself runs here, under wine, driven
#                      from Linux)
#   e2e                the e2e runs build the game with the Linux toolchain
