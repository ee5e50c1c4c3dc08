# core/offline/models: the values the bank download publishes.
torvane_sources(
  download_state.h download_state.cpp)
