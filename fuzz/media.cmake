zq_add_fuzzer(fuzz_media ${CMAKE_CURRENT_LIST_DIR}/media_fuzzer.cpp)
