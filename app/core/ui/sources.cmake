# core/ui: navigator, dialogs, snack bar, the screen kit and the shared QML components
torvane_sources(
  nav_result.h nav_result.cpp
  dialog_request.h
  dialog_host.h dialog_host.cpp
  navigator.h navigator.cpp
  component_preview.h component_preview.cpp
  snackbar_host.h snackbar_host.cpp
  screen_controller.h screen_controller.cpp
  core_screens.h core_screens.cpp
  models/row_list_model_base.h models/row_list_model_base.cpp
  models/row_list_model.h
  app_icon.h app_icon.cpp
  rich_text/rich_text_filter.h rich_text/rich_text_filter.cpp
  rich_text/rich_html.h rich_text/rich_html.cpp)
torvane_qml(
  Root.qml
  AppText.qml
  AppStack.qml
  DialogLayer.qml
  PopupDialog.qml
  SnackbarLayer.qml
  Logo.qml
  FirstFrame.qml
  AppTextField.qml
  InAppBrowserScreen.qml)
# ---- the screen kit: every screen is built from these
torvane_qml(
  Screen.qml
  AppBar.qml
  LoadingView.qml
  ErrorRetry.qml
  EmptyState.qml
  SheetContent.qml
  DialogContent.qml
  RefreshableList.qml
  RefreshButton.qml
  ZoomableImage.qml
  ImageViewer.qml
  MediaImage.qml
  RichText.qml)
qt_add_resources(TorvaneApp "images"
  PREFIX "/"
  FILES assets/images/logo.png)
# Icons drawn for the application, so that none depends on a font having the glyph. Monochrome ones (black) are
# painted in the theme's colours by AppIcon and by the controls' icon.color.
qt_add_resources(TorvaneApp "icons"
  PREFIX "/"
  FILES
    assets/icons/eye.svg assets/icons/eye_off.svg assets/icons/fingerprint.svg
    assets/icons/arrow_back.svg assets/icons/close.svg assets/icons/refresh.svg assets/icons/error.svg
    assets/icons/cloud_off.svg assets/icons/broken_image.svg assets/icons/inbox.svg
    assets/icons/chevron_left.svg assets/icons/chevron_right.svg assets/icons/info.svg
    assets/icons/cloud_download.svg assets/icons/bookmark.svg assets/icons/bookmark_border.svg
    assets/icons/expand_more.svg assets/icons/restart.svg assets/icons/check_circle.svg assets/icons/warning.svg
    assets/icons/play_circle.svg assets/icons/pause.svg assets/icons/flask.svg assets/icons/note.svg
    assets/icons/bookmark_filled.svg assets/icons/more_vert.svg assets/icons/timer.svg assets/icons/grid.svg
    assets/icons/check.svg assets/icons/done_all.svg assets/icons/check_circle_outline.svg assets/icons/cancel.svg
    assets/icons/minus_circle.svg assets/icons/lightbulb.svg assets/icons/lightbulb_filled.svg assets/icons/content_copy.svg
    assets/icons/sparkle.svg assets/icons/stop_circle.svg assets/icons/text_size.svg assets/icons/book.svg
    assets/icons/list_numbered.svg assets/icons/remove.svg assets/icons/add.svg
    assets/icons/delete.svg assets/icons/article.svg assets/icons/error_outline.svg
    assets/icons/play.svg assets/icons/history.svg assets/icons/schedule.svg assets/icons/search.svg
    assets/icons/flame.svg assets/icons/rocket.svg assets/icons/calendar.svg assets/icons/bolt.svg
    assets/icons/badge.svg assets/icons/cards.svg assets/icons/quiz.svg)
