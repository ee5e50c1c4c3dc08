# core/offline: the local database, sync, bank download, archive install, lecture files and the loopback server.
# The top folder holds the database's and the download's entry points; each room lists its own files.
torvane_sources(
  offline_key_manager.h offline_key_manager.cpp
  offline_db.h offline_db.cpp
  offline_first.h offline_first.cpp
  download_service.h download_service.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/db/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sync/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/transfer/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/media/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/lectures/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/lectures/server/sources.cmake)
