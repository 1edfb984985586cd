# One static library per folder: every .cpp directly in the folder.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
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
