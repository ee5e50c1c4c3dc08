# scripts: the project's own checks
# The co_await checker of scripts/check over sample statements, good and bad.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME co_await_check
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/scripts/co_await_check_test.py")
set_tests_properties(co_await_check PROPERTIES LABELS check TIMEOUT 60)
