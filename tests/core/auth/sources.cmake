# core/auth: session, authentication, preferences and theme
# ---- session and auth
torvane_add_test(test_auth LABEL auth LIBS TorvaneStudyService SOURCES
  core/state/theme_test.cpp
  core/state/quiz_prefs_test.cpp
  core/state/user_prefs_test.cpp
  core/auth/biometric_service_test.cpp
  core/auth/session_rig.h
  core/auth/auth_service_test.cpp
  core/auth/session_manager_test.cpp
  core/auth/auth_controller_test.cpp
  core/services/account_deletion_service_test.cpp
  core/services/update_checker_test.cpp)

