zq_base_sources(media.cpp media_rules.cpp)
