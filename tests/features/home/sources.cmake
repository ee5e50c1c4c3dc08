# features/home: the main shell (its controller, the back rule and start-up work on fakes, the session's end and the
# tabs offscreen against the local study service), the release notes and the Learn tab.
torvane_add_test(test_shell LABEL shell ui LIBS TorvaneDbTestSupport SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/home/main_shell_controller_test.cpp
  features/home/shell_qml_test.cpp
  features/home/whats_new_test.cpp
  features/lectures/lecture_player_test.cpp)

# The bank cards' download control and the offline guide, offscreen, over a stand-in download service.
torvane_add_test(test_download_button LABEL download ui SOURCES
  features/home/download_button_test.cpp)
