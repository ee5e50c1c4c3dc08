# features/flashcards: flashcards: the repository and its service and the area's place until the feature is built
torvane_sources(
  presentation/flashcard_controller.h
  data/flashcard_repository.h
  data/flashcard_repository_impl.h
  services/flashcard_service.h)
torvane_qml(
  screens/FlashcardsSection.qml)
