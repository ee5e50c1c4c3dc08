# core/ui/web: the web surface over real pages offscreen
torvane_add_test(test_web LABEL web TIMEOUT 240 LIBS TorvaneStudyService SOURCES
  core/ui/web/web_test_pages.h
  core/ui/web/navigation_policy_test.cpp
  core/ui/web/web_cookie_sync_test.cpp
  core/ui/web/web_page_surface_test.cpp
  core/auth/session_rig.h
  core/ui/web/app_web_view_test.cpp)
target_include_directories(test_web PRIVATE "${CMAKE_SOURCE_DIR}/tools/study-service")

# After a run of the program nothing of the web engine is on disk.
add_test(NAME torvane_no_web_storage COMMAND "${TORVANE_WITH_KEYRING}"
  "${CMAKE_CURRENT_SOURCE_DIR}/core/ui/web/no_web_storage_test.sh" $<TARGET_FILE:torvane>)
set_tests_properties(torvane_no_web_storage PROPERTIES LABELS web TIMEOUT 120 ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;TORVANE_PRIMARY_BASE_URL=${TORVANE_NO_SERVICE};TORVANE_FALLBACK_BASE_URL=${TORVANE_NO_SERVICE}")
