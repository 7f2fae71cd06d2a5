# Installed tree: headers, the library, a CMake package and a pkg-config file.
install(DIRECTORY inc/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(TARGETS zq_base EXPORT zq_baseTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zq_baseTargets NAMESPACE zq_base:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zq_base)

# Dependencies that a host inherits through the interface (zq_base_public_dependency).
get_property(zq_pc_modules GLOBAL PROPERTY ZQ_PUBLIC_PC_MODULES)
string(JOIN " " ZQ_PC_REQUIRES ${zq_pc_modules})
get_property(zq_find_packages GLOBAL PROPERTY ZQ_PUBLIC_FIND_PACKAGES)
set(ZQ_CONFIG_DEPENDENCIES "")
foreach(zq_pkg IN LISTS zq_find_packages)
  string(APPEND ZQ_CONFIG_DEPENDENCIES "find_dependency(${zq_pkg})\n")
endforeach()

configure_package_config_file(cmake/zq_baseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zq_baseConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zq_base)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zq_baseConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zq_baseConfig.cmake ${PROJECT_BINARY_DIR}/zq_baseConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zq_base)

# Relative to the .pc file, so the installed tree can be moved.
file(RELATIVE_PATH ZQ_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/zq_base.pc.in ${PROJECT_BINARY_DIR}/zq_base.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zq_base.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
