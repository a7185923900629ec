# Warnings every target of the project builds with; they are kept clean.
add_library(dravik_warnings INTERFACE)
add_library(dravik::warnings ALIAS dravik_warnings)
target_compile_options(dravik_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
# GCC 12 reports overlapping copies inside std::basic_string's own operator+ where there are
# none (its bug 105329); the warning says nothing about this program's code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(dravik_warnings INTERFACE -Wno-restrict)
endif()
