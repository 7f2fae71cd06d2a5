# The platform layer: one portable header per service, one source per platform.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  zq_base_sources(
    folders_linux.cpp
    user_home_linux.cpp
    process_linux.cpp
    clock_linux.cpp
    system_log_linux.cpp
    time_stamp_linux.cpp
    file_ops_linux.cpp)
  # Media: FFmpeg reads the files, TurboJPEG encodes frame images.
  pkg_check_modules(ZQ_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
  pkg_check_modules(ZQ_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  zq_base_sources(ffmpeg_support.cpp media_asset_ffmpeg.cpp media_asset_frame_ffmpeg.cpp
    jpeg_encoder_turbojpeg.cpp
    file_url_linux.cpp audio_file_ffmpeg.cpp audio_file_id3.cpp audio_file_text.cpp)
  zq_base_private_dependency(PkgConfig::ZQ_FFMPEG PkgConfig::ZQ_TURBOJPEG)
else()
  message(FATAL_ERROR "zq_base has a platform layer for Linux only")
endif()
# What the CPU can run, for the vector kernels: read from the CPU on x86, nothing elsewhere.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  zq_base_sources(cpu_features_x86.cpp)
else()
  zq_base_sources(cpu_features_generic.cpp)
endif()
