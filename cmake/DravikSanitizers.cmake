# DRAVIK_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; any
# report ends the program with an error, so a test that provokes one fails.
# DRAVIK_BUILD_FUZZ adds the libFuzzer targets of tests/fuzz (clang only).
option(DRAVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(DRAVIK_BUILD_FUZZ "Build the fuzz targets (clang)" OFF)

if(DRAVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DRAVIK_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DRAVIK_BUILD_FUZZ needs clang")
  endif()
endif()

# Coverage instrumentation for the libraries the fuzz targets exercise (the toolkit-free layers).
function(dravik_fuzz_instrument target)
  if(DRAVIK_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
