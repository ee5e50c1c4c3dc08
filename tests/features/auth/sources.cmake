# features/auth: the sign-in screens, their controllers and their QML
torvane_add_test(test_sign_in LABEL sign_in ui SOURCES
  core/auth/session_rig.h
  features/auth/sign_in_rig.h
  features/auth/sign_in_controllers_test.cpp
  features/auth/sign_in_screens_qml_test.cpp)
