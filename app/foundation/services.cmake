# The application's services without a window: shared records, the
# vector-graphics hook, page pictures and thumbnails, picture and text
# utilities, data objects and favourites files, partner descriptions.
set(_svc "${CMAKE_CURRENT_LIST_DIR}")
add_library(corvane_app_services STATIC
  ${_svc}/VoConstUnit.cpp
  ${_svc}/CorvaneGDIPlusHook.cpp
  ${_svc}/VoPageRender.cpp
  ${_svc}/VoUtilsServices.cpp
  ${_svc}/VoDataObjUnit.cpp
  ${_svc}/HmvPDFToolsUnit.cpp)
target_include_directories(corvane_app_services PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(corvane_app_services PUBLIC corvane_facade corvane_render corvane_core corvane_platform)

file(GLOB _svc_tests CONFIGURE_DEPENDS "${_svc}/tests/*.cpp")
if(_svc_tests)
  add_executable(app_services_tests ${_svc_tests})
  target_link_libraries(app_services_tests PRIVATE corvane_app_services GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(app_services_tests PRIVATE
    CORVANE_CORPUS_DIR="${CORVANE_CORPUS_DIR}"
    CORVANE_TEST_DATA="${_svc}/tests/data"
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(app_services_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()

# Thumbnails of every page of a file, for the benchmark script.
add_executable(thumbnail_bench ${_svc}/bench/thumbnail_bench.cpp)
target_link_libraries(thumbnail_bench PRIVATE corvane_app_services)

if(CORVANE_FUZZ)
  add_executable(pconfig_fuzzer ${_svc}/fuzz/pconfig_fuzzer.cpp)
  target_compile_options(pconfig_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(pconfig_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(pconfig_fuzzer PRIVATE corvane_app_services)
endif()
