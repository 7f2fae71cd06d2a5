# Text conversion: the lenient UTF-8 codec shared by the converter and the helper.
zq_base_sources(utf8_codec.cpp string_converter.cpp)
