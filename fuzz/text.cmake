zq_add_fuzzer(fuzz_text ${CMAKE_CURRENT_LIST_DIR}/text_fuzzer.cpp)
zq_add_fuzzer(fuzz_strict_utf8 ${CMAKE_CURRENT_LIST_DIR}/strict_utf8_fuzzer.cpp)
