zq_base_sources(local_service.cpp)
