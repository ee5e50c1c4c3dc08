# features/flashcards: flashcards: the repository, its service and the deck's counters (the rest of the feature is
# not built yet)
torvane_sources(
  data/flashcard_repository.h
  data/flashcard_repository_impl.h
  models/anking_stats.h models/anking_stats.cpp
  services/flashcard_service.h services/flashcard_service.cpp)
