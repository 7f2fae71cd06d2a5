# The platform layer: one portable header per service, one source per platform.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  zq_base_sources(
    folders_linux.cpp
    process_linux.cpp
    clock_linux.cpp
    system_log_linux.cpp
    time_stamp_linux.cpp)
else()
  message(FATAL_ERROR "zq_base has a platform layer for Linux only")
endif()
