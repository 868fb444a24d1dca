# CMake toolchain file of the packaged demo release for Windows ("tools/windows/llvm-mingw.cmake"): the game is
# built with the release's own llvm-mingw, the folder the setup program hands over as LLVM_MINGW_ROOT
# ("tools/llvm-mingw", holding bin/x86_64-w64-mingw32-clang and -clang++). This repository ships no llvm-mingw
# (Debian does not package it), so the demo release carries only the folder and this file.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT LLVM_MINGW_ROOT)
  message(FATAL_ERROR "LLVM_MINGW_ROOT is not set: configure with -DLLVM_MINGW_ROOT=<release>/tools/llvm-mingw")
endif()
# CMake reads this file again for every check it compiles; those projects see only what is forwarded.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LLVM_MINGW_ROOT)

foreach(program x86_64-w64-mingw32-clang x86_64-w64-mingw32-clang++ llvm-rc)
  if(NOT EXISTS "${LLVM_MINGW_ROOT}/bin/${program}.exe")
    message(FATAL_ERROR "the release's compiler is missing: ${LLVM_MINGW_ROOT}/bin/${program}.exe")
  endif()
endforeach()

set(CMAKE_C_COMPILER "${LLVM_MINGW_ROOT}/bin/x86_64-w64-mingw32-clang.exe")
set(CMAKE_CXX_COMPILER "${LLVM_MINGW_ROOT}/bin/x86_64-w64-mingw32-clang++.exe")
set(CMAKE_RC_COMPILER "${LLVM_MINGW_ROOT}/bin/llvm-rc.exe")
# The game starts from the player's build folder, where no C++ runtime DLL lies beside it.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()
