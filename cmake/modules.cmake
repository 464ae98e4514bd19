# Helpers that keep one CMake target per module: sources are the .cpp files
# of the module folder (not its tests/), tests are tests/*.cpp beside them.
# A large module sorts its files into rooms (sub-folders named for a concern,
# given after ROOMS): their sources build into the module's library, their
# tests into its test binary, and their folders are on both include paths.

# vx_module(NAME DIR [LIBS ...] [ROOMS room ...]): static, position-independent
# library of DIR and its rooms.
function(vx_module name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _m "" "" "ROOMS")
  set(_dirs ${dir})
  foreach(r IN LISTS _m_ROOMS)
    list(APPEND _dirs ${dir}/${r})
  endforeach()
  set(_src)
  foreach(d IN LISTS _dirs)
    file(GLOB _s CONFIGURE_DEPENDS "${d}/*.cpp")
    list(APPEND _src ${_s})
  endforeach()
  if(NOT _src)
    set(_src "${VX_ROOT}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_src})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${_dirs} ${VX_ROOT}/runtime/include ${VX_ROOT})
  if(_m_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${_m_UNPARSED_ARGUMENTS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VX_RUNTIME_MODULES ${name})
endfunction()

# vx_tests(NAME DIR LIBS... [ROOMS room ...]): one GoogleTest binary of
# DIR/tests/*.cpp and the tests of its rooms.
function(vx_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _t "" "" "ROOMS")
  set(_dirs ${dir})
  foreach(r IN LISTS _t_ROOMS)
    list(APPEND _dirs ${dir}/${r})
  endforeach()
  set(_src)
  set(_inc)
  foreach(d IN LISTS _dirs)
    file(GLOB _s CONFIGURE_DEPENDS "${d}/tests/*.cpp")
    list(APPEND _src ${_s})
    list(APPEND _inc ${d} ${d}/tests)
  endforeach()
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_include_directories(${name} PRIVATE ${_inc} ${VX_ROOT}/runtime/include ${VX_ROOT})
  target_link_libraries(${name} PRIVATE ${_t_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "VX_SOURCE_DIR=set:${VX_ROOT}")
endfunction()

# vx_test_environment(TARGET VAR=value ...): the environment a test program
# runs in, under ctest and while its tests are listed. gtest_discover_tests
# splits a list-valued ENVIRONMENT into separate words, so every variable but
# the first would be lost; env(1) as the program's launcher keeps them all.
function(vx_test_environment target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR env ${ARGN})
endfunction()
