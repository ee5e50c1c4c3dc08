# features/stats: the statistics service, and the analytics and flashcard counters the Home tab reads
torvane_add_test(test_stats_service LABEL history net LIBS TorvaneDbTestSupport SOURCES
  features/stats/stats_service_test.cpp
  features/stats/home_figures_test.cpp)
