# Helpers the areas' sources.cmake files call, so each area touches only its own file.

# zq_base_sources(files...): sources of the library, relative to the calling file.
function(zq_base_sources)
  foreach(f IN LISTS ARGN)
    target_sources(zq_base_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${f})
  endforeach()
endfunction()

# zq_base_private_dependency(targets...): linked into the library, hidden from hosts.
function(zq_base_private_dependency)
  target_link_libraries(zq_base_objects PRIVATE ${ARGN})
  target_link_libraries(zq_base PRIVATE ${ARGN})
  target_link_libraries(zq_base_internal PUBLIC ${ARGN})
endfunction()

# zq_base_public_dependency(PACKAGE <find_package name> PC <pkg-config module> TARGETS <targets...>):
# hosts of the installed library inherit it through the CMake package and zq_base.pc.
function(zq_base_public_dependency)
  cmake_parse_arguments(arg "" "PACKAGE;PC" "TARGETS" ${ARGN})
  target_link_libraries(zq_base_objects PUBLIC ${arg_TARGETS})
  target_link_libraries(zq_base PUBLIC ${arg_TARGETS})
  target_link_libraries(zq_base_internal PUBLIC ${arg_TARGETS})
  set_property(GLOBAL APPEND PROPERTY ZQ_PUBLIC_FIND_PACKAGES ${arg_PACKAGE})
  set_property(GLOBAL APPEND PROPERTY ZQ_PUBLIC_PC_MODULES ${arg_PC})
endfunction()
