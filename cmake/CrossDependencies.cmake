# Dependencies of a cross-build, taken from the build machine's Debian packages:
#
# - nlohmann-json and CLI11 are header-only. Their headers are linked into a
#   folder of their own, so that the cross-compiler sees them without seeing
#   the rest of /usr/include (glibc's headers would shadow the target's).
# - GoogleTest is built from Debian's sources (package googletest) with the
#   same toolchain, as GTest::gtest, GTest::gtest_main and GTest::gmock.
set(dbs_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${dbs_host_headers})
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${dbs_host_headers}/${dir} SYMBOLIC)
endforeach()
foreach(lib nlohmann_json::nlohmann_json CLI11::CLI11)
  add_library(${lib} INTERFACE IMPORTED)
  set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dbs_host_headers}
                                          INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dbs_host_headers})
endforeach()

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  set(dbs_gtest_src /usr/src/googletest)
  if(NOT EXISTS ${dbs_gtest_src}/CMakeLists.txt)
    message(FATAL_ERROR "${dbs_gtest_src} is missing: run scripts/setup (package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its own CMakeLists names the targets GTest::gtest, GTest::gmock, ... as find_package would.
  add_subdirectory(${dbs_gtest_src} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
