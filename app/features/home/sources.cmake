# features/home: the main shell, its QBank tab and the devices repository
torvane_sources(
  home_screens.h home_screens.cpp
  data/device_repository.h
  data/device_repository_impl.h
  presentation/main_shell_controller.h presentation/main_shell_controller.cpp
  services/device_service.h
  widgets/offline_guide.h widgets/offline_guide.cpp)
torvane_qml(
  screens/MainShell.qml
  tabs/QBankTab.qml
  tabs/QBankCategoryHeader.qml
  tabs/QBankBankCard.qml
  tabs/QBankLogo.qml
  widgets/DownloadButton.qml
  widgets/OfflineGuide.qml)
