zq_base_sources(logger.cpp)
