# core/startup: the start-up steps and the library's entry point
torvane_add_test(test_startup LABEL startup ui LIBS TorvaneRunner SOURCES
  core/startup/startup_runner_test.cpp)
target_include_directories(test_startup PRIVATE "${CMAKE_SOURCE_DIR}/runner")
