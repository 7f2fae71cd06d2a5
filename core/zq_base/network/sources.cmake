# The HTTP downloader over libcurl's easy interface.
zq_base_sources(httpdl.cpp download.cpp curl_handles.cpp engine.cpp download_run.cpp
  http_answer.cpp decimal.cpp file_path.cpp queue_file.cpp)
pkg_check_modules(ZQ_CURL REQUIRED IMPORTED_TARGET libcurl)
zq_base_private_dependency(PkgConfig::ZQ_CURL)
