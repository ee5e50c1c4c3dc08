# core/saved_media: the vault and the saved-media service with its sync
torvane_add_test(test_saved_media LABEL saved_media sync SOURCES
  support/sync_client_rig.h support/local_sync_rig.h support/sync_db_fixture.h
  support/fake_offline_media_reader.h
  core/saved_media/saved_media_vault_test.cpp
  core/saved_media/saved_media_service_test.cpp)
