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
  presentation/main_shell_controller.h presentation/main_shell_controller.cpp
  services/device_service.h
  widgets/download_button_controller.h widgets/download_button_controller.cpp
  widgets/offline_guide.h widgets/offline_guide.cpp
  widgets/ring_painter.h widgets/ring_painter.cpp)
torvane_qml(
  screens/MainShell.qml
  tabs/HomeTab.qml
  tabs/QBankTab.qml
  tabs/QBankCategoryHeader.qml
  tabs/QBankBankCard.qml
  tabs/QBankLogo.qml
  widgets/DownloadButton.qml
  widgets/OfflineGuide.qml
  widgets/ContinueSection.qml
  widgets/WhatsNewCard.qml)
