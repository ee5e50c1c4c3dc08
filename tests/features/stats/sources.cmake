# features/stats: the statistics service
torvane_add_test(test_stats_service LABEL history net LIBS TorvaneDbTestSupport SOURCES
  features/stats/stats_service_test.cpp)
