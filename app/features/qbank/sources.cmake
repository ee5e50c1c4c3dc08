# features/qbank: question banks: models, block filter store, catalogue and question services, search index, quiz
# route, the block setup page, a bank's bookmarks and its reset
torvane_sources(
  qbank_screens.h qbank_screens.cpp
  data/block_filter_store.h data/block_filter_store.cpp
  data/block_setup_prefs.h data/block_setup_prefs.cpp
  data/repositories/qbank_repository_impl.h data/repositories/qbank_repository_impl.cpp
  data/repositories/quiz_repository_impl.h data/repositories/quiz_repository_impl.cpp
  domain/repositories/quiz_repository.h
  domain/repositories/qbank_repository.h
  models/qbank_model.h models/qbank_model.cpp
  models/qbank_category.h models/qbank_category.cpp
  models/quiz_html.h models/quiz_html.cpp
  models/quiz_answer.h models/quiz_answer.cpp
  models/quiz_ref.h
  models/quiz_question_model.h models/quiz_question_model.cpp
  models/block_record.h models/block_record.cpp
  models/block_response.h models/block_response.cpp
  models/block_detail.h models/block_detail.cpp
  models/question_search_result.h models/question_search_result.cpp
  presentation/quiz_mark_target.h
  presentation/quiz_tap_handler.h
  presentation/quiz_media.h presentation/quiz_media.cpp
  presentation/media_backend.h presentation/media_backend.cpp
  presentation/media_playback.h presentation/media_playback.cpp
  presentation/quiz_route.h presentation/quiz_route.cpp
  presentation/block_pills.h presentation/block_pills.cpp
  presentation/block_restore.h presentation/block_restore.cpp
  presentation/block_history_screen_state.h presentation/block_history_screen_state.cpp
  presentation/block_summary_model.h presentation/block_summary_model.cpp
  presentation/block_summary_screen_state.h presentation/block_summary_screen_state.cpp
  presentation/dev_quiz_opener.h presentation/dev_quiz_opener.cpp
  presentation/quiz_screen_args.h presentation/quiz_screen_args.cpp
  presentation/quiz_clock.h presentation/quiz_clock.cpp
  presentation/quiz_rows.h
  presentation/quiz_screen_state.h presentation/quiz_screen_state.cpp
  presentation/quiz_screen_state_loading.cpp
  presentation/quiz_screen_state_answering.cpp
  presentation/quiz_screen_state_clock.cpp
  presentation/quiz_screen_state_tools.cpp
  presentation/quiz_highlight_rules.h presentation/quiz_highlight_rules.cpp
  presentation/quiz_highlights.h presentation/quiz_highlights.cpp
  presentation/controllers/quiz_controller.h presentation/controllers/quiz_controller.cpp
  presentation/controllers/qbank_controller.h presentation/controllers/qbank_controller.cpp
  presentation/controllers/block_setup_controller.h presentation/controllers/block_setup_controller.cpp
  presentation/controllers/qbank_bookmarks_controller.h presentation/controllers/qbank_bookmarks_controller.cpp
  presentation/controllers/qbank_reset_controller.h presentation/controllers/qbank_reset_controller.cpp
  services/offline_search_index.h services/offline_search_index.cpp
  services/offline_question_search.h
  services/quiz_service.h services/quiz_service.cpp
  services/quiz_service_blocks.cpp
  services/quiz_service_user_data.cpp
  services/qbank_service.h services/qbank_service.cpp)
torvane_qml(
  screens/QuizScreen.qml
  screens/BlockSetupScreen.qml
  screens/QbankBookmarksScreen.qml
  widgets/ResetQbankDialog.qml
  screens/BlockSummaryScreen.qml
  screens/BlockHistoryScreen.qml
  widgets/BlockOptionsSheet.qml
  widgets/RenameBlockSheet.qml
  widgets/BlockFilterPills.qml
  presentation/QuizRoute.qml
  widgets/QuizQuestionColumn.qml
  widgets/QuizOptionTile.qml
  widgets/QuizResultSection.qml
  widgets/QuizHtmlWebView.qml
  widgets/QuizTablePopup.qml
  widgets/QuizImageViewer.qml
  widgets/QuizAudioDialog.qml
  widgets/QuizVideoDialog.qml
  widgets/QuizNavigatorDrawer.qml
  widgets/QuizNoteSheet.qml
  widgets/DictionarySheet.qml
  widgets/TextSizeSheet.qml)
# ---- block setup: the block builder, the screen's controller and its sheets
torvane_sources(
  domain/block_builder.h domain/block_builder.cpp
  domain/block_setup_text.h domain/block_setup_text.cpp
  presentation/block_setup/block_setup_meta.h presentation/block_setup/block_setup_meta.cpp
  presentation/block_setup/one_shot_timer.h
  presentation/block_setup/block_setup_sheets.h presentation/block_setup/block_setup_sheets.cpp
  presentation/block_setup/block_setup_screen_state.h presentation/block_setup/block_setup_screen_state.cpp)
torvane_qml(
  screens/SearchPanel.qml
  screens/block_setup/MultiSelectSheet.qml
  screens/block_setup/ModeSheet.qml
  screens/block_setup/SubjectSheet.qml
  screens/block_setup/SystemsTreeSheet.qml
  screens/block_setup/NumQuestionsDialog.qml
  screens/block_setup/TimePerQuestionDialog.qml
  screens/block_setup/QidSheet.qml)


# ---- quiz player sheets: save to library, lab values (with the tables they show and their icons)
torvane_sources(
  widgets/lab_value_row.h
  widgets/lab_value_tables.h widgets/lab_value_tables.cpp
  widgets/lab_values_sheet_state.h widgets/lab_values_sheet_state.cpp
  widgets/save_media_sheet_state.h widgets/save_media_sheet_state.cpp
  widgets/quiz_sheets.h widgets/quiz_sheets.cpp)
torvane_qml(
  widgets/LabValuesSheet.qml
  widgets/SaveMediaSheet.qml)
qt_add_resources(TorvaneApp "quiz_sheets"
  PREFIX "/"
  FILES
    assets/lab_values/lab_values.json
    assets/icons/lab_flask.svg
    assets/icons/play_circle_outline.svg assets/icons/audio_track.svg assets/icons/image_outline.svg)
# ---- the question screen's highlights: the colour pill, the panel, the header badge
torvane_qml(
  widgets/QuizHighlightPill.qml
  widgets/QuizHighlightsSheet.qml
  widgets/QuizHighlightBadge.qml)

# ---- the question pages: the zone page's document, its script and the view's state
torvane_sources(
  models/quiz_zone_html.h models/quiz_zone_html.cpp
  presentation/quiz_html_web_view_state.h presentation/quiz_html_web_view_state.cpp)
qt_add_resources(TorvaneApp "quiz_zone_page"
  PREFIX "/quiz"
  BASE features/qbank/widgets
  FILES features/qbank/widgets/quiz_zone_page.js)
