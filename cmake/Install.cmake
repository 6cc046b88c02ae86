include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS plumo EXPORT plumoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/plumo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The Taichi runtime travels with the library, so that an installed plumo needs no Python venv.
install(FILES "${TAICHI_C_API_LIBRARY}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY "${TAICHI_C_API_DIR}/include/taichi" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PLUMO_TAICHI_LIBRARY_NAME "${CMAKE_SHARED_LIBRARY_PREFIX}taichi_c_api${CMAKE_SHARED_LIBRARY_SUFFIX}")
install(EXPORT plumoTargets NAMESPACE plumo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plumo)
configure_package_config_file(cmake/plumoConfig.cmake.in
  "${PROJECT_BINARY_DIR}/plumoConfig.cmake" INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plumo)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/plumoConfigVersion.cmake" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/plumoConfig.cmake" "${PROJECT_BINARY_DIR}/plumoConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/plumo)
