# core/offline/transfer: what the archive and the lecture installs share: the raw file, the ranged download, the
# worker call and the install errors
torvane_sources(
  box_install_exception.h
  install_cancelled.h
  raw_file.h raw_file.cpp
  ranged_download.h ranged_download.cpp
  worker_call.h worker_call.cpp)
