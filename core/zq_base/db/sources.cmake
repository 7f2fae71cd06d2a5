# The SQLite wrapper. The engine is a public dependency: hosts get the whole sqlite3_
# interface from the same shared engine, so one copy of SQLite lives in the process.
zq_base_sources(sqlite3.cpp)
find_package(SQLite3 REQUIRED)
zq_base_public_dependency(PACKAGE SQLite3 PC sqlite3 TARGETS SQLite::SQLite3)
