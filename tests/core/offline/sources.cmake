# core/offline: the local database, archive install, lectures and sync (one folder per room, as in app/)
torvane_add_test(test_offline_db_core LABEL db LIBS TorvaneDbTestSupport OpenSSL::Crypto SOURCES
  core/offline/offline_key_manager_test.cpp
  core/offline/offline_db_open_test.cpp
  core/offline/db/offline_db_questions_test.cpp
  core/offline/db/offline_db_banks_test.cpp
  core/util/local_time_test.cpp)

# ---- database: table operations on real database files
torvane_add_test(test_offline_db_rows LABEL db LIBS TorvaneDbTestSupport SOURCES
  core/offline/db/offline_db_blocks_test.cpp
  core/offline/db/offline_db_sync_test.cpp
  core/offline/db/offline_db_media_test.cpp)

# ---- media archive install
torvane_add_test(test_box LABEL box SOURCES
  core/offline/media/media_file_writer_test.cpp
  core/offline/media/box_archive_decryptor_test.cpp
  core/offline/media/box_media_installer_test.cpp
  core/offline/media/hardware_key_manager_test.cpp
  core/offline/media/encrypted_media_manager_test.cpp)
# The install that the kill test starts as a process of its own.
add_executable(box_install_child core/offline/media/box_install_child.cpp)
target_link_libraries(box_install_child PRIVATE TorvaneApp)
set_target_properties(box_install_child PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:TorvaneApp>")
add_dependencies(test_box box_install_child)
target_compile_definitions(test_box PRIVATE TORVANE_BOX_INSTALL_CHILD="$<TARGET_FILE:box_install_child>")

# ---- lectures
torvane_add_test(test_lecture LABEL lecture LIBS TorvaneStudyService SOURCES
  support/lecture_test_file.h
  core/offline/lectures/lecture_keystream_test.cpp
  core/offline/lectures/lecture_installer_test.cpp
  core/offline/lectures/server/lecture_local_server_test.cpp)

# ---- sync: the queue's replay, also killed mid-run
torvane_add_test(test_sync LABEL sync SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/sync_db_fixture.h
  core/offline/sync/sync_service_test.cpp
  core/offline/sync/sync_kill_test.cpp)

# ---- sync: the reference tables
torvane_add_test(test_tables_sync LABEL tables sync SOURCES
  support/sync_client_rig.h support/sync_study_fixture.h
  core/offline/sync/tables_sync_service_test.cpp)

# ---- the bank download service: the mirror of the user's data
torvane_add_test(test_download LABEL download qbank SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  core/offline/download_service_test.cpp)

# What each operation sends online and when replayed, with the question and saved-media services as its writers.
torvane_add_test(test_sync_bodies LABEL sync SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/quiz_service_rig.h support/quiz_service_fixture.h
  core/offline/sync/sync_bodies_test.cpp)
# The replay run that the kill test starts as a process of its own.
add_executable(sync_replay_child core/offline/sync/sync_replay_child.cpp
  support/fake_secure_store.h support/fake_secure_store.cpp)
target_include_directories(sync_replay_child PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(sync_replay_child PRIVATE TorvaneApp)
set_target_properties(sync_replay_child PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:TorvaneApp>")
add_dependencies(test_sync sync_replay_child)
target_compile_definitions(test_sync PRIVATE TORVANE_SYNC_REPLAY_CHILD="$<TARGET_FILE:sync_replay_child>")

