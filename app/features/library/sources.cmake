# features/library: library: the repository and its service and the area's place until the feature is built
torvane_sources(
  presentation/library_controller.h
  data/book_repository.h
  data/book_repository_impl.h
  services/book_service.h)
torvane_qml(
  screens/LibraryTab.qml)
