# tools: the local study service
torvane_add_test(test_study_service LABEL net LIBS TorvaneStudyService SOURCES
  tools/study_service_test.cpp)
add_test(NAME study_service_program
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tools/study_service_program_test.sh" "$<TARGET_FILE:torvane-study-service>")
set_tests_properties(study_service_program PROPERTIES LABELS net TIMEOUT 60)

torvane_add_test(test_study_store_routes LABEL net LIBS TorvaneStudyService SOURCES
  tools/study_store_routes_test.cpp)
