# Layering. Every library owns its folder (and any FOLDERS it names) and may
# use only the folders of the libraries it declares, directly or through
# them. The project headers a folder's sources, tests and fuzzers include
# are checked against that at every build (corvane_layer_check).
set_property(GLOBAL PROPERTY CORVANE_LAYER_GROUPS "")

# The folders a list of dependencies opens: theirs and everything below them.
function(_corvane_layer_folders out)
  set(_folders "")
  foreach(_dep ${ARGN})
    get_property(_dep_folders GLOBAL PROPERTY CORVANE_FOLDERS_${_dep})
    list(APPEND _folders ${_dep_folders})
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  set(${out} "${_folders}" PARENT_SCOPE)
endfunction()

# Records one group of files to check against the folders it may include.
function(_corvane_layer_group label allowed)
  set(_files ${ARGN})
  if(NOT _files)
    return()
  endif()
  string(REPLACE ";" "," _allowed "${allowed}")
  string(REPLACE ";" "," _files "${_files}")
  set_property(GLOBAL APPEND PROPERTY CORVANE_LAYER_GROUPS "${label}|${_allowed}|${_files}")
endfunction()

function(_corvane_folder out)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(${out} "${_rel}" PARENT_SCOPE)
endfunction()

# One static library per folder: every .cpp directly in the folder.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;FOLDERS" ${ARGN})
  _corvane_folder(_own)
  _corvane_layer_folders(_below ${ARG_DEPS})
  set(_mine ${_own} ${ARG_FOLDERS})
  set_property(GLOBAL PROPERTY CORVANE_FOLDERS_${name} ${_mine} ${_below})
  file(GLOB _checked CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  _corvane_layer_group("${name}" "${_mine};${_below}" ${_checked})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest binary per folder: every .cpp in tests/, registered with CTest.
# Tests find the corpus through CORVANE_CORPUS_DIR, their fixtures through
# CORVANE_TEST_DATA (the folder's tests/data) and the harness through PDFPROBE_EXE.
function(corvane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  _corvane_layer_folders(_allowed ${ARG_DEPS})
  _corvane_folder(_own)
  file(GLOB _checked CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
  _corvane_layer_group("${name}" "${_own};${_allowed};testing" ${_checked})
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    CORVANE_CORPUS_DIR="${CORVANE_CORPUS_DIR}"
    CORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PDFPROBE_EXE="$<TARGET_FILE:pdfprobe>")
  add_dependencies(${name} pdfprobe)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()

# libFuzzer targets: every .cpp in fuzz/, one binary each (clang only).
function(corvane_fuzzers)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # Fuzz sources are checked whether or not fuzzers are built: tests replay them.
  _corvane_layer_folders(_allowed ${ARG_DEPS})
  _corvane_folder(_own)
  file(GLOB _checked CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.h")
  _corvane_layer_group("${_own}/fuzz" "${_allowed}" ${_checked})
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp")
  foreach(_src ${_srcs})
    get_filename_component(_n ${_src} NAME_WE)
    add_executable(${_n} ${_src})
    target_compile_options(${_n} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${_n} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${_n} PRIVATE ${ARG_DEPS})
  endforeach()
endfunction()

# Sources of an executable outside the library folders, checked like a
# library's: they may include the folders of the libraries they link.
function(corvane_layer_sources label)
  cmake_parse_arguments(ARG "" "" "DEPS;FILES" ${ARGN})
  _corvane_layer_folders(_allowed ${ARG_DEPS})
  _corvane_folder(_own)
  _corvane_layer_group("${label}" "${_own};${_allowed}" ${ARG_FILES})
endfunction()

# Writes the recorded groups and checks them on every build: a source that
# includes a project header from a folder its library does not depend on
# fails the build.
function(corvane_layer_check)
  get_property(_groups GLOBAL PROPERTY CORVANE_LAYER_GROUPS)
  set(_manifest "${CMAKE_BINARY_DIR}/layers.txt")
  set(_text "")
  set(_all "")
  foreach(_g ${_groups})
    string(APPEND _text "${_g}\n")
    string(REGEX REPLACE "^[^|]*\\|[^|]*\\|" "" _files "${_g}")
    string(REPLACE "," ";" _files "${_files}")
    list(APPEND _all ${_files})
  endforeach()
  file(WRITE "${_manifest}" "${_text}")
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/layers.stamp"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_manifest} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${CMAKE_BINARY_DIR}/layers.stamp"
    DEPENDS ${_all} "${_manifest}" "${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake"
    COMMENT "Checking the include layering" VERBATIM)
  add_custom_target(corvane_layers ALL DEPENDS "${CMAKE_BINARY_DIR}/layers.stamp")
endfunction()
