# Internals several areas share: the strict UTF-8 codec, handle owners, byte order.
zq_base_sources(utf8.cpp)
