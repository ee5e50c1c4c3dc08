# features/home: the main shell's controller
torvane_add_test(test_shell LABEL shell ui SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/home/main_shell_controller_test.cpp)
