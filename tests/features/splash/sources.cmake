# features/splash: where the start leads, and the splash screen's controller over the session's stack
torvane_add_test(test_splash LABEL splash ui SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/splash/splash_routing_test.cpp
  features/splash/splash_controller_test.cpp)
