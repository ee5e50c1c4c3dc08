# features/flashcards: flashcards: the repository, its service, the deck's counters and the area's place until the
# feature is built
torvane_sources(
  presentation/flashcard_controller.h
  data/flashcard_repository.h
  data/flashcard_repository_impl.h
  models/anking_stats.h models/anking_stats.cpp
  services/flashcard_service.h services/flashcard_service.cpp)
torvane_qml(
  screens/FlashcardsSection.qml)
