# core/ui/images: media images for QML and QML's own network access
torvane_sources(
  media_image_provider.h media_image_provider.cpp
  qml_network_access_factory.h qml_network_access_factory.cpp)
