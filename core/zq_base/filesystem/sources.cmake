zq_base_sources(path.cpp directory.cpp)
