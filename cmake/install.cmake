# Installed tree: headers, the library, a CMake package and a pkg-config file.
install(DIRECTORY inc/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# The include directory reaches the exported target through its INSTALL_INTERFACE.
install(TARGETS zq_base EXPORT zq_baseTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# pkg-config prints paths as the .pc file spells them, so the file names the prefix itself
# (a prefix relative to ${pcfiledir} came out as <prefix>/lib/pkgconfig/../../include). The
# prefix is known only when installing (cmake --install --prefix): everything else is filled
# in now, the prefix, made absolute and normalised, at install time.
set(ZQ_PC_PREFIX "@ZQ_PC_PREFIX@")
configure_file(cmake/zq_base.pc.in ${PROJECT_BINARY_DIR}/zq_base.pc.in @ONLY)
install(CODE "
  get_filename_component(ZQ_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(zq_pc_file \"\$ENV{DESTDIR}\${ZQ_PC_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zq_base.pc\")
  message(STATUS \"Installing: \${zq_pc_file}\")
  configure_file(\"${PROJECT_BINARY_DIR}/zq_base.pc.in\" \"\${zq_pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zq_pc_file}\")
")
