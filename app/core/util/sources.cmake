# core/util: logging, HTML text, the JSON reader, local time, detached tasks and other helpers
torvane_sources(
  log.h log.cpp
  lazy.h
  async_mutex.h async_mutex.cpp
  html_text.h html_text.cpp
  json_read.h json_read.cpp
  strict_json.h strict_json.cpp
  request_deadline.h request_deadline.cpp
  local_time.h local_time.cpp
  spawn_detached.h spawn_detached.cpp
  exit_work.h exit_work.cpp
  insertion_ordered.h
  run_off_thread.h run_off_thread.cpp
  single_flight.h
  run_with_limit.h run_with_limit.cpp)
