# The developer's side of the suite: the C headers made from the catalogue, libtavrin.so, the
# install rules (cmake --install), the Debian package (cpack) and the tests that use them as a
# user would. Included by the top-level CMakeLists.txt after the subsystems it builds on.
add_subdirectory(service/include/sdk)
add_subdirectory(service/client/sdk)
include(cmake/install.cmake)
add_subdirectory(tests/sdk)
