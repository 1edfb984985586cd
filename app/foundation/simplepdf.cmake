# The application's door to the document toolkit: no window, no Qt.
set(_spdf "${CMAKE_CURRENT_LIST_DIR}")
add_library(corvane_app_simplepdf STATIC ${_spdf}/SimplePDFTypes.cpp ${_spdf}/SimplePDF.cpp)
target_include_directories(corvane_app_simplepdf PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(corvane_app_simplepdf PUBLIC toolkit_document corvane_images corvane_platform)

file(GLOB _spdf_tests CONFIGURE_DEPENDS "${_spdf}/tests/simplepdf/*.cpp")
if(_spdf_tests)
  add_executable(app_simplepdf_tests ${_spdf_tests})
  target_link_libraries(app_simplepdf_tests PRIVATE corvane_app_simplepdf GTest::gtest GTest::gtest_main)
  target_compile_definitions(app_simplepdf_tests PRIVATE
    CORVANE_CORPUS_DIR="${CORVANE_CORPUS_DIR}"
    PDFPROBE_EXE="$<TARGET_FILE:pdfprobe>")
  add_dependencies(app_simplepdf_tests pdfprobe)
  gtest_discover_tests(app_simplepdf_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
