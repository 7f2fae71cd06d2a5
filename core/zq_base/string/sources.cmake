# Text conversion: the lenient UTF-8 codec shared by the converter and the helper,
# and the Windows-style routines over glibc's iconv (part of the C library).
zq_base_sources(utf8_codec.cpp string_converter.cpp string_helper.cpp string_windowsfun.cpp)
