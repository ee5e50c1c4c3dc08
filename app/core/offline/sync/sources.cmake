# core/offline/sync: the queued operations, their replay, the sync state and the reference tables
torvane_sources(
  sync_payload.h sync_payload.cpp
  sync_queue_rows.h sync_queue_rows.cpp
  sync_ops.h sync_ops.cpp
  outbox.h outbox.cpp
  tables_sync_service.h tables_sync_service.cpp
  sync_state.h sync_state.cpp
  sync_service.h sync_service.cpp)
# The reference tables that ship with the application; the index names them.
qt_add_resources(TorvaneApp "reference_tables"
  PREFIX "/"
  FILES
    assets/tables/_index.json
    assets/tables/lab_values.html
    assets/tables/vital_signs.html)
