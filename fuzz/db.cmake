zq_add_fuzzer(fuzz_sql ${CMAKE_CURRENT_LIST_DIR}/sql_fuzzer.cpp)
