# quarvel_build_paths(<target> NAME value [NAME value ...]): paths of this build (test
# data, programs, scratch folders) as string macros in the target's generated
# "build_paths.h", which only the sources that use them include. On the command line
# they would change the compiler-cache key of every unit in a clone at another path.
function(quarvel_build_paths target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  get_target_property(generated ${target} QUARVEL_BUILD_PATHS_DIR)
  if(NOT generated)
    file(GENERATE OUTPUT ${dir}/build_paths.h CONTENT
      "#pragma once\n$<TARGET_GENEX_EVAL:${target},$<JOIN:$<TARGET_PROPERTY:${target},QUARVEL_BUILD_PATHS>,\n>>\n")
    target_include_directories(${target} PRIVATE ${dir})
    set_target_properties(${target} PROPERTIES QUARVEL_BUILD_PATHS_DIR ${dir})
  endif()
  while(ARGN)
    list(POP_FRONT ARGN name value)
    set_property(TARGET ${target} APPEND PROPERTY QUARVEL_BUILD_PATHS "#define ${name} \"${value}\"")
  endwhile()
endfunction()

# A program folder: src/**/*.cpp except src/main.cpp form a static library (so tests
# link the same code), src/main.cpp the executable, tests/*.cpp one GoogleTest program.
#   quarvel_program(<folder-target-prefix> <executable-name>)
# Targets: <prefix>_lib, <executable-name>, <prefix>_tests.
function(quarvel_program prefix exe)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/src/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(${prefix}_lib STATIC ${sources})
  target_include_directories(${prefix}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${prefix}_lib PUBLIC quarvel_config)
  quarvel_unity(${prefix}_lib)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
    add_executable(${exe} src/main.cpp)
    target_link_libraries(${exe} PRIVATE ${prefix}_lib)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(QUARVEL_BUILD_TESTS AND tests)
    add_executable(${prefix}_tests ${tests})
    target_link_libraries(${prefix}_tests PRIVATE ${prefix}_lib quarvel_test_support
      quarvel_fake_switch GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${prefix}_tests PRIVATE ${QUARVEL_TEST_COMPILE_OPTIONS})
    quarvel_unity(${prefix}_tests)
    quarvel_build_paths(${prefix}_tests QUARVEL_TEST_DATA ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
    if(TARGET ${exe})
      add_dependencies(${prefix}_tests ${exe})
      quarvel_build_paths(${prefix}_tests QUARVEL_PROGRAM $<TARGET_FILE:${exe}>)
    endif()
    # A sanitizer test program on a busy machine can take more than the default 5 s to
    # list its tests; a discovery time-out fails the whole run.
    gtest_discover_tests(${prefix}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "QUARVEL_TEST_SCRATCH=${CMAKE_BINARY_DIR}/t")
  endif()
endfunction()
