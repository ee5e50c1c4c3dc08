# features/qbank: bank models, filter store, search index, question service, quiz route
# ---- bank models, block filter store and block-setup preferences
torvane_add_test(test_qbank_data LABEL db SOURCES
  features/qbank/models/qbank_models_test.cpp
  features/qbank/data/block_filter_store_test.cpp
  features/qbank/data/block_setup_prefs_test.cpp)

# ---- offline search index
torvane_add_test(test_offline_search_index LABEL qbank LIBS TorvaneDbTestSupport SOURCES
  features/qbank/services/offline_search_index_test.cpp)

# ---- question service
torvane_add_test(test_qbank_models LABEL qbank SOURCES
  support/fake_quiz_repository.h
  features/qbank/models/quiz_models_test.cpp
  features/qbank/data/fake_quiz_repository_test.cpp)
torvane_add_test(test_qbank_service LABEL qbank SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  features/qbank/services/quiz_service_test.cpp)

# ---- quiz route
torvane_add_test(test_qbank_quiz_route LABEL qbank SOURCES
  support/fake_quiz_repository.h
  features/qbank/presentation/quiz_cache_prefetch_test.cpp
  features/qbank/presentation/quiz_route_test.cpp
  features/qbank/presentation/quiz_route_qml_test.cpp)


# ---- bank catalogue, sizes, metadata and reset
torvane_add_test(test_qbank_catalogue LABEL qbank-tab qbank SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  features/qbank/services/qbank_catalogue_service_test.cpp)
# ---- block setup: the block builder, the screen's controller and its sheets
torvane_add_test(test_block_setup LABEL block-setup qbank SOURCES
  support/fake_quiz_repository.h
  features/qbank/block_setup/block_builder_test.cpp
  features/qbank/block_setup/block_setup_text_test.cpp
  features/qbank/block_setup/block_setup_sheets_test.cpp
  features/qbank/block_setup/block_setup_controller_test.cpp)
torvane_add_test(test_block_setup_qml LABEL block-setup qbank ui SOURCES
  features/qbank/block_setup/block_setup_qml_test.cpp)
torvane_add_test(test_block_setup_start LABEL block-setup qbank SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  features/qbank/block_setup/block_setup_start_test.cpp)

# ---- quiz player
torvane_add_test(test_quiz_screen_state LABEL quiz qbank SOURCES
  support/fake_quiz_repository.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_screen_state_test.cpp)
torvane_add_test(test_quiz_screen_qml LABEL quiz ui SOURCES
  support/fake_quiz_repository.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_screen_qml_test.cpp)
torvane_add_test(test_quiz_reflections LABEL quiz net SOURCES
  support/fake_quiz_repository.h support/sync_client_rig.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_reflections_test.cpp)

# ---- quiz player sheets: lab values, save to library
torvane_add_test(test_quiz_sheets LABEL quiz qbank ui SOURCES
  features/qbank/widgets/lab_value_tables_test.cpp
  features/qbank/widgets/save_media_sheet_state_test.cpp
  features/qbank/widgets/quiz_sheets_qml_test.cpp)

# ---- the QBank tab's controller, a bank's placeholder setup page, bookmarks and reset
torvane_add_test(test_qbank_tab LABEL qbank-tab qbank ui LIBS TorvaneDbTestSupport SOURCES
  support/fake_qbank_repository.h support/fake_quiz_repository.h
  features/qbank/presentation/qbank_controller_test.cpp
  features/qbank/presentation/qbank_open_bank_test.cpp
  features/qbank/presentation/qbank_tab_qml_test.cpp)
# ---- block summary
torvane_add_test(test_block_summary LABEL history qbank SOURCES
  support/fake_quiz_repository.h support/fake_stats_repository.h
  features/qbank/presentation/block_summary_test.cpp
  features/qbank/presentation/block_summary_qml_test.cpp)
torvane_add_test(test_block_restore LABEL history qbank SOURCES
  features/qbank/presentation/block_restore_test.cpp)
torvane_add_test(test_block_history LABEL history qbank SOURCES
  support/fake_quiz_repository.h
  features/qbank/presentation/block_history_test.cpp
  features/qbank/presentation/block_history_qml_test.cpp)

# ---- the question screen's highlights: the rules, the state over fakes, over the question service, the QML
torvane_add_test(test_quiz_highlights LABEL quiz-page qbank SOURCES
  support/fake_quiz_repository.h support/fake_mark_target.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_highlight_rules_test.cpp
  features/qbank/presentation/quiz_highlights_test.cpp)
torvane_add_test(test_quiz_highlights_service LABEL quiz-page qbank SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  support/fake_mark_target.h
  features/qbank/presentation/quiz_highlights_service_test.cpp)
torvane_add_test(test_quiz_highlights_qml LABEL quiz-page qbank ui SOURCES
  support/fake_mark_target.h
  features/qbank/widgets/quiz_highlights_qml_test.cpp)

torvane_add_test(test_block_history_open LABEL history qbank net SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  features/qbank/presentation/block_history_open_test.cpp)

# ---- media in questions: what tapped links open, the table pop-up's sources, the players' files, saving
torvane_add_test(test_quiz_media LABEL quiz-page qbank SOURCES
  support/fake_quiz_repository.h support/fake_offline_media_reader.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_media_test.cpp)
torvane_add_test(test_media_playback LABEL quiz-page qbank SOURCES
  support/tone_wav.h
  features/qbank/presentation/media_playback_test.cpp)
torvane_add_test(test_quiz_media_save LABEL quiz-page qbank net SOURCES
  support/fake_quiz_repository.h support/fake_offline_media_reader.h
  support/sync_client_rig.h support/local_sync_rig.h support/sync_db_fixture.h
  features/qbank/presentation/quiz_state_rig.h
  features/qbank/presentation/quiz_media_save_test.cpp)
torvane_add_test(test_quiz_media_qml LABEL quiz-page qbank ui SOURCES
  support/tone_wav.h
  features/qbank/presentation/quiz_media_qml_test.cpp)
# ---- the question pages: document, page script and the view against the local study service
torvane_add_test(test_quiz_zone_html LABEL quiz-page qbank SOURCES
  support/fakes/recording_tap_handler.h
  features/qbank/models/quiz_zone_html_test.cpp
  features/qbank/presentation/quiz_html_web_view_state_test.cpp)
torvane_add_test(test_quiz_page_script LABEL quiz-page qbank ui TIMEOUT 240 SOURCES
  features/qbank/widgets/quiz_page_script_test.cpp)
torvane_add_test(test_quiz_html_web_view LABEL quiz-page qbank net TIMEOUT 240 LIBS TorvaneStudyService SOURCES
  core/auth/session_rig.h support/fakes/recording_tap_handler.h
  features/qbank/widgets/quiz_html_web_view_test.cpp)
target_include_directories(test_quiz_html_web_view PRIVATE "${CMAKE_SOURCE_DIR}/tools/study-service")
