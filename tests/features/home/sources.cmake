# features/home: the main shell's controller
torvane_add_test(test_shell LABEL shell ui SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/home/main_shell_controller_test.cpp)

# The bank cards' download control and the offline guide, offscreen, over a stand-in download service.
torvane_add_test(test_download_button LABEL download ui SOURCES
  features/home/download_button_test.cpp)

# The Home tab's rules and controller against fakes, its accuracy ring painted to an image, and the continue tiles
# over a real SQLCipher file.
torvane_add_test(test_home LABEL shell home ui LIBS TorvaneDbTestSupport SOURCES
  support/fake_flashcard_repository.h
  support/fake_stats_repository.h
  features/home/home_controller_test.cpp
  features/home/continue_section_test.cpp)

# The Home tab offscreen over the local study service and a real SQLCipher file.
torvane_add_test(test_home_tab LABEL shell home ui net LIBS TorvaneDbTestSupport SOURCES
  features/home/home_tab_qml_test.cpp)
