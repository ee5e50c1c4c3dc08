# core: the library's entry and the application root
torvane_sources(
  app_host.h
  app_services.h
  torvane_export.h
  app_main.h app_main.cpp
  my_app.h my_app.cpp)
