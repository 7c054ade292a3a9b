# Batched ("unity") compilation: most of a unit's time goes to the headers it includes
# and to the inline code it instantiates, so a few source files compiled as one unit
# cost little more than one. CMake's own UNITY_BUILD writes absolute paths into its
# batch files, which defeats the compiler cache in a clone at another path; these
# batch files include their sources by relative path instead.
option(QUARVEL_UNITY_BUILD "Compile each library and test program in batches of source files" OFF)
set(QUARVEL_UNITY_BATCH 8 CACHE STRING "Source files per batch")

# quarvel_unity(<target>): compiles the target's C++ sources in batches. A source with
# compile settings of its own, or marked SKIP_UNITY_BUILD_INCLUSION, stays on its own;
# the batches are made at the end of the folder's CMakeLists.txt, once every source's
# settings are known.
function(quarvel_unity target)
  if(QUARVEL_UNITY_BUILD)
    # (EVAL so that the target's name is read now, not when the call runs.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quarvel_unity_batches [[${target}]])")
  endif()
endfunction()

function(quarvel_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(kept)
  set(batch)
  set(batches)
  set(count 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    set(own_settings)
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES
        SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${path} ${property})
      if(value)
        set(own_settings ON)
      endif()
    endforeach()
    if(NOT path MATCHES "\\.cpp$" OR own_settings)
      list(APPEND kept ${source})
      continue()
    endif()
    file(RELATIVE_PATH relative ${out_dir} ${path})
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL QUARVEL_UNITY_BATCH)
      list(APPEND batches "${batch}")
      set(batch)
      set(count 0)
    endif()
  endforeach()
  if(batch)
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  foreach(content IN LISTS batches)
    # Rewritten only when its list of sources changes, so nothing rebuilds needlessly.
    file(CONFIGURE OUTPUT ${out_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
    list(APPEND kept ${out_dir}/batch_${index}.cpp)
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES SOURCES "${kept}")
endfunction()
