# Runs kel_vane on one profile of the demo game at build time, as the setup program would: the profile's
# configuration with input, ghidra_output and output pointed at the committed code part, its function map and a
# folder of the build, then one bundle file that includes every generated source, so a profile compiles as one unit.
#   cmake -DKEL_VANE=... -DCONFIG=... -DINPUT=... -DMAP=... -DOUTPUT=... -DBUNDLE=... -P translate_profile.cmake
file(READ ${CONFIG} text)
string(REGEX REPLACE "(^|\n)input = [^\n]*" "\\1input = \"${INPUT}\"" text "${text}")
string(REGEX REPLACE "(^|\n)ghidra_output = [^\n]*" "\\1ghidra_output = \"${MAP}\"" text "${text}")
string(REGEX REPLACE "(^|\n)output = [^\n]*" "\\1output = \"${OUTPUT}/\"" text "${text}")
file(REMOVE_RECURSE ${OUTPUT})
get_filename_component(bundle_dir ${BUNDLE} DIRECTORY)
get_filename_component(bundle_name ${BUNDLE} NAME_WE)
set(config ${bundle_dir}/${bundle_name}.toml)
file(WRITE ${config} "${text}")
execute_process(COMMAND ${KEL_VANE} ${config} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kel_vane failed on ${CONFIG} (exit ${result}): ${errors}")
endif()
file(GLOB sources ${OUTPUT}/*.cpp)
list(SORT sources)
set(bundle "// Every source kel_vane wrote for one profile, compiled as one unit.\n#include \"tests/recomp/function_trace.h\"\n")
foreach(source ${sources})
  string(APPEND bundle "#include \"${source}\"\n")
endforeach()
file(WRITE ${BUNDLE} "${bundle}")
