# CMake toolchain file of the packaged demo release ("tools/linux/clang.cmake"): the game is built with
# the release's own compiler, the folder the setup program hands over as VERDAX_LINUX_TOOLCHAIN_ROOT
# ("tools/clang", holding bin/clang and bin/clang++), linked with LLD.

if(NOT VERDAX_LINUX_TOOLCHAIN_ROOT)
  message(FATAL_ERROR "VERDAX_LINUX_TOOLCHAIN_ROOT is not set: configure with "
                      "-DVERDAX_LINUX_TOOLCHAIN_ROOT=<release>/tools/clang")
endif()
# CMake reads this file again for every check it compiles; those projects see only what is forwarded.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VERDAX_LINUX_TOOLCHAIN_ROOT)

foreach(program clang clang++)
  if(NOT EXISTS "${VERDAX_LINUX_TOOLCHAIN_ROOT}/bin/${program}")
    message(FATAL_ERROR "the release's compiler is missing: ${VERDAX_LINUX_TOOLCHAIN_ROOT}/bin/${program}")
  endif()
endforeach()

set(CMAKE_C_COMPILER "${VERDAX_LINUX_TOOLCHAIN_ROOT}/bin/clang")
set(CMAKE_CXX_COMPILER "${VERDAX_LINUX_TOOLCHAIN_ROOT}/bin/clang++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()
