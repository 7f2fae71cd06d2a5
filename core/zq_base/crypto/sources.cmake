# MD5, SHA-1 and Base64. On x86, SHA-1 has a kernel on the SHA extensions and the
# Base64 decoder one on AVX2, each chosen at run time.
zq_base_sources(md5.cpp sha1.cpp base64.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  zq_base_sources(sha1_blocks_x86.cpp base64_runs_x86.cpp)
else()
  zq_base_sources(sha1_blocks_generic.cpp base64_runs_generic.cpp)
endif()
