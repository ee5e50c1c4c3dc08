# core/util and core/state: html text, logging, JSON values and view state
torvane_add_test(test_util LABEL util SOURCES
  core/util/html_text_test.cpp
  core/util/json_read_test.cpp
  core/util/single_flight_test.cpp
  core/util/log_test.cpp
  core/util/run_off_thread_test.cpp
  core/state/async_state_test.cpp)

