# The exchange with a partner program: the exchange window and its globals,
# the program's exchange window, their tests and the test partner.
set(_exch "${CMAKE_CURRENT_LIST_DIR}")
find_package(nlohmann_json 3 REQUIRED)
add_library(corvane_app_exchange STATIC ${_exch}/TVKEC.cpp ${_exch}/VoExchCommUnit.cpp)
target_include_directories(corvane_app_exchange PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(corvane_app_exchange PUBLIC corvane_app_foundation corvane_platform_ui)

file(GLOB _exch_tests CONFIGURE_DEPENDS "${_exch}/tests/exchange/*.cpp")
if(_exch_tests)
  add_executable(app_exchange_tests ${_exch_tests})
  target_link_libraries(app_exchange_tests PRIVATE corvane_app_exchange nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_include_directories(app_exchange_tests PRIVATE "${_exch}")
  target_compile_definitions(app_exchange_tests PRIVATE PARTNERSTUB_EXE="$<TARGET_FILE:partnerstub>")
  add_dependencies(app_exchange_tests partnerstub)
  gtest_discover_tests(app_exchange_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96")
endif()
