# core/api: the HTTP client, failover, cookies, pinning, endpoints
torvane_add_test(test_net LABEL net SOURCES
  core/api/api_error_test.cpp
  core/api/endpoints_test.cpp
  core/api/cert_pinning_test.cpp
  core/api/app_cookie_jar_test.cpp
  core/api/host_failover_test.cpp
  core/api/answer_json_test.cpp
  core/api/api_client_test.cpp)
