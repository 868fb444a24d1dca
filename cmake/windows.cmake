# What the Windows tree needs beyond the toolchain file (cmake/mingw-w64.cmake).

# Header-only libraries come from their Debian packages, each through a folder that holds only it: the
# Linux system include folder as a whole would bring Linux builds of everything else in.
set(VERDAX_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${VERDAX_HEADER_ONLY})
foreach(library toml++ nlohmann)
  if(EXISTS /usr/include/${library} AND NOT EXISTS ${VERDAX_HEADER_ONLY}/${library})
    file(CREATE_LINK /usr/include/${library} ${VERDAX_HEADER_ONLY}/${library} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${VERDAX_HEADER_ONLY})

# Wide Win32 interfaces and Windows 10 as the oldest system (the UTF-8 code page of the manifest needs 1903).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# mingw-w64's own printf family, which knows C99's %zu and %lld, instead of the old system one.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# The C++ runtime stays a DLL beside the programs: the lifters' identity names the standard library the
# process loaded (libstdc++-6.dll), and a runtime linked into the program would leave nothing to name.
# Copy the runtime next to the programs so they start from the build folder, as they do from a release.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll OUTPUT_VARIABLE stdcxx_dll
  OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll OUTPUT_VARIABLE gcc_dll
  OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(VERDAX_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
set(VERDAX_RUNTIME_DLLS ${stdcxx_dll} ${gcc_dll} ${VERDAX_WINPTHREAD_DLL})
foreach(dll ${VERDAX_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "the mingw-w64 runtime ${dll} is missing")
  endif()
  file(COPY ${dll} DESTINATION ${CMAKE_BINARY_DIR})
endforeach()

# The build runs some programs of its own (the lifted sources of the VU test suites): the Windows builds, under
# wine, in a prefix of this tree's own that no test run shares and no build leaves running (wine_at_build.sh).
set(VERDAX_RUN_AT_BUILD ${CMAKE_SOURCE_DIR}/cmake/wine_at_build.sh ${CMAKE_BINARY_DIR}/wine-build)
