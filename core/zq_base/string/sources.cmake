# Text conversion: the lenient UTF-8 codec shared by the converter and the helper,
# and the Windows-style routines over glibc's iconv (part of the C library).
zq_base_sources(utf8_codec.cpp string_converter.cpp string_helper.cpp string_windowsfun.cpp)
# On x86 the codec has kernels on AVX2 (decoding, and the counts that size the
# results) and SSE4.1 (encoding), each chosen at run time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  zq_base_sources(utf8_kernels_x86.cpp)
else()
  zq_base_sources(utf8_kernels_generic.cpp)
endif()
