zq_add_fuzzer(fuzz_text ${CMAKE_CURRENT_LIST_DIR}/text_fuzzer.cpp)
