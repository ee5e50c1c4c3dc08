# core/offline/db: the SQLite layer, the database executor, the schema, the table operations and re-keying
torvane_sources(
  db_result.h
  db_json.h db_json.cpp
  db_executor.h db_executor.cpp
  offline_schema.h offline_schema.cpp
  offline_question_row.h
  bank_progress.h
  bank_ownership.h bank_ownership.cpp
  offline_db_questions.cpp
  offline_db_banks.cpp
  db_rows.h db_rows.cpp
  local_rows.h local_rows.cpp
  block_rekey.h block_rekey.cpp
  instant_sql.h instant_sql.cpp
  offline_db_blocks.cpp
  offline_db_sync.cpp
  sync_queue_watch.h sync_queue_watch.cpp
  offline_db_media.cpp
  sql/sql_error.h
  sql/sql_value.h sql/sql_value.cpp
  sql/sql_connection.h sql/sql_connection.cpp
  sql/sql_statement.h sql/sql_statement.cpp
  sql/sql_transaction.h sql/sql_transaction.cpp)
