# core/ui: the navigator, the application root in QML and the screen kit
# ---- navigator, root and screen kit
torvane_add_test(test_ui LABEL ui SOURCES
  support/probe_screen_controller.h
  core/ui/navigator_test.cpp
  core/ui/root_qml_test.cpp
  core/ui/screen_kit_qml_test.cpp)


# ---- screen foundations: controller runs, row models, keyed states, per-feature registration
torvane_add_test(test_ui_kit LABEL ui SOURCES
  core/ui/screen_controller_test.cpp
  core/ui/models/row_list_model_test.cpp
  core/ui/screen_registration_test.cpp
  core/state/keyed_states_test.cpp)

# ---- media images and QML's network access, over real encrypted files and the local study service
torvane_add_test(test_ui_images LABEL ui LIBS TorvaneStudyService SOURCES
  core/ui/media_image_provider_test.cpp
  core/ui/qml_network_access_test.cpp)
target_include_directories(test_ui_images PRIVATE "${CMAKE_SOURCE_DIR}/tools/study-service")

# ---- the rich-text layer (its QML through the quiz screen's tests)
torvane_add_test(test_rich_text LABEL quiz ui SOURCES
  core/ui/rich_text_filter_test.cpp)
