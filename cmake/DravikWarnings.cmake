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
# test.sh turns the warnings into errors, so that no warning lands unseen; other builds keep
# them warnings, since another compiler version may warn where this one does not.
option(DRAVIK_WERROR "Treat the project's warnings as errors" OFF)
if(DRAVIK_WERROR)
  target_compile_options(dravik_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>
                                                   $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()
