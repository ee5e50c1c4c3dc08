# features/home: the main shell's controller
torvane_add_test(test_shell LABEL shell ui SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/home/main_shell_controller_test.cpp)

# The bank cards' download control and the offline guide, offscreen, over a stand-in download service.
torvane_add_test(test_download_button LABEL download ui SOURCES
  features/home/download_button_test.cpp)
