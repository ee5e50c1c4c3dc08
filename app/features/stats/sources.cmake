# features/stats: stats: the repository, its service and the analytics and the reflection counts (the rest of the feature is not built yet)
torvane_sources(
  data/stats_repository.h
  data/stats_repository_impl.h
  models/analytics_data.h models/analytics_data.cpp
  models/reflection_breakdown.h models/reflection_breakdown.cpp
  services/stats_service.h services/stats_service.cpp)
