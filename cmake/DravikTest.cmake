# dravik_add_test(NAME SOURCES src... LIBRARIES lib... [GUI])
# One GoogleTest executable, its cases registered with CTest one by one.
# GUI tests bring their own main (the application object must exist first).
include(GoogleTest)
function(dravik_add_test name)
  cmake_parse_arguments(arg "GUI" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} dravik::warnings dravik::test_support GTest::gtest)
  # GoogleTest's header and the standard ones every suite uses are parsed once per suite, Qt's
  # too for the window's; and the suites' own code, tables of checks mostly, builds without the
  # optimiser (the code under test keeps its own flags).
  list(LENGTH arg_SOURCES source_count)
  if(source_count GREATER 2)  # for one or two sources, making the header costs what it saves
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <filesystem> <string> <string_view> <vector>)
  endif()
  if(arg_GUI)
    target_precompile_headers(${name} PRIVATE <QtWidgets> <QtTest>)
  endif()
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-O0>)
  if(NOT arg_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Listing the cases under the emulator costs a start-up each; one test per executable.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
