# Fuzz targets, one per reader of outside data.
#
#   sproutle_fuzz_target(NAME SOURCES file.cpp... [LIBS target...] [CORPUS dir] [DICT file])
#
# makes the program fuzz_NAME from SOURCES (which define LLVMFuzzerTestOneInput). Beside the
# CMakeLists that calls it, by convention:
#   corpus/NAME/     seed inputs, including every crash input found once (kept as regression seeds)
#   dict/NAME.dict   a libFuzzer dictionary (optional)
# With SPROUTLE_FUZZ (clang) it is a libFuzzer program and the whole tree is instrumented; otherwise
# a small main replays the files it is given. Either way CTest replays the seeds (fuzz_NAME_corpus),
# and scripts/fuzz.sh finds every target through build/fuzz-targets/NAME.
set(SPROUTLE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz)
if(NOT TARGET fuzz_all)
  add_custom_target(fuzz_all)
endif()

function(sproutle_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES)
    message(FATAL_ERROR "sproutle_fuzz_target(${name}): no SOURCES")
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(NOT F_DICT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/dict/${name}.dict)
    set(F_DICT ${CMAKE_CURRENT_SOURCE_DIR}/dict/${name}.dict)
  endif()
  if(NOT IS_DIRECTORY ${F_CORPUS})
    message(FATAL_ERROR "sproutle_fuzz_target(${name}): no seed corpus at ${F_CORPUS}")
  endif()

  set(exe fuzz_${name})
  add_executable(${exe} ${F_SOURCES})
  target_include_directories(${exe} PRIVATE ${SPROUTLE_FUZZ_DIR})
  target_link_libraries(${exe} PRIVATE ${F_LIBS})
  if(SPROUTLE_FUZZ)
    target_compile_definitions(${exe} PRIVATE SPROUTLE_LIBFUZZER)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set(args -runs=0)
  else()
    target_sources(${exe} PRIVATE ${SPROUTLE_FUZZ_DIR}/FuzzMain.cpp)
    set(args)
  endif()
  add_dependencies(fuzz_all ${exe})
  add_test(NAME ${exe}_corpus COMMAND ${exe} ${args} ${F_CORPUS})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
       CONTENT "program=$<TARGET_FILE:${exe}>\ncorpus=${F_CORPUS}\ndict=${F_DICT}\n")
endfunction()
