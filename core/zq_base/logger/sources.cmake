zq_base_sources(logger.cpp)
# The header line names the library's version, written once: in the project() call.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/logger.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ZQ_BASE_VERSION="${PROJECT_VERSION}")
