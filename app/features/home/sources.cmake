# features/home: the main shell, its Home tab with the continue tiles, its QBank tab, the devices repository, and
# the bank cards' download control and offline guide
torvane_sources(
  home_screens.h home_screens.cpp
  data/device_repository.h
  data/device_repository_impl.h
  models/week_day_row.h
  presentation/continue_section_controller.h presentation/continue_section_controller.cpp
  presentation/home_controller.h presentation/home_controller.cpp
  presentation/learn_tab_controller.h presentation/learn_tab_controller.cpp
  presentation/more_tab_controller.h presentation/more_tab_controller.cpp
  models/whats_new_row.h
  presentation/main_shell_controller.h presentation/main_shell_controller.cpp
  presentation/whats_new_controllers.h presentation/whats_new_controllers.cpp
  services/whats_new_service.h services/whats_new_service.cpp
  services/device_service.h
  widgets/download_button_controller.h widgets/download_button_controller.cpp
  widgets/offline_guide.h widgets/offline_guide.cpp
  widgets/ring_painter.h widgets/ring_painter.cpp)
torvane_qml(
  screens/MainShell.qml
  tabs/HomeTab.qml
  tabs/LearnTab.qml
  tabs/LearnTabBar.qml
  tabs/MoreTab.qml
  tabs/ShellNavBar.qml
  tabs/QBankTab.qml
  tabs/QBankCategoryHeader.qml
  tabs/QBankBankCard.qml
  tabs/QBankLogo.qml
  widgets/DownloadButton.qml
  widgets/OfflineGuide.qml
  widgets/ContinueSection.qml
  widgets/WhatsNewCard.qml
  widgets/WhatsNewSheet.qml)
# The shell's tab and segment icons and the release notes' icons.
qt_add_resources(TorvaneApp "shell_icons"
  PREFIX "/"
  FILES
    assets/icons/home_outline.svg assets/icons/home_filled.svg assets/icons/quiz_outline.svg
    assets/icons/quiz_filled.svg assets/icons/school_outline.svg assets/icons/school_filled.svg
    assets/icons/bar_chart_outline.svg assets/icons/bar_chart_filled.svg assets/icons/more_horiz.svg
    assets/icons/play_lesson.svg assets/icons/cards_stack.svg assets/icons/local_library.svg
    assets/icons/medical_bag.svg assets/icons/bookmark_add.svg
    assets/icons/logout.svg assets/icons/dark_mode.svg)
