zq_add_fuzzer(fuzz_base64 ${CMAKE_CURRENT_LIST_DIR}/base64_fuzzer.cpp)
zq_add_fuzzer(fuzz_md5_pieces ${CMAKE_CURRENT_LIST_DIR}/md5_pieces_fuzzer.cpp)
