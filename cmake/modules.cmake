# Helpers that keep one CMake target per module: sources are the .cpp files
# of the module folder (not its tests/), tests are tests/*.cpp beside them.

# vx_module(NAME DIR [LIBS ...]): static, position-independent library of DIR.
function(vx_module name dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _src)
    set(_src "${VX_ROOT}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_src})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${dir} ${VX_ROOT}/runtime/include ${VX_ROOT})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
  set_property(GLOBAL APPEND PROPERTY VX_RUNTIME_MODULES ${name})
endfunction()

# vx_tests(NAME DIR LIBS...): one GoogleTest binary of DIR/tests/*.cpp.
function(vx_tests name dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_include_directories(${name} PRIVATE ${dir} ${dir}/tests ${VX_ROOT}/runtime/include ${VX_ROOT})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR};VX_SOURCE_DIR=${VX_ROOT}")
endfunction()
