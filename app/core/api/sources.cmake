# core/api: HTTP client, failover, cookies, pinning, endpoints
torvane_sources(
  api_error.h api_error.cpp
  api_result.h
  api_response.h api_response.cpp
  http_failure.h http_failure.cpp
  cancel_token.h cancel_token.cpp
  request_options.h
  reply_timeouts.h reply_timeouts.cpp
  one_shot_body.h one_shot_body.cpp
  env.h env.cpp
  app_cookie_jar.h app_cookie_jar.cpp
  host_failover.h host_failover.cpp
  cert_pinning.h cert_pinning.cpp
  endpoints.h endpoints.cpp
  device_info_service.h device_info_service.cpp
  answer_json.h answer_json.cpp
  api_client.h api_client.cpp
  service_answer.h service_answer.cpp)
# The pinned roots, as Debian's ca-certificates ships them.
qt_add_resources(TorvaneApp "pinned_roots"
  PREFIX "/certs"
  BASE assets/certs
  FILES
    assets/certs/ISRG_Root_X1.pem assets/certs/ISRG_Root_X2.pem
    assets/certs/GTS_Root_R1.pem assets/certs/GTS_Root_R2.pem assets/certs/GTS_Root_R3.pem assets/certs/GTS_Root_R4.pem)
