# Sanitizer builds of the native tree (presets asan, tsan and fuzz). Every target gets
# the same instrumentation: the plug-in library, its objects, GoogleTest and the
# test executables that load the library, because a sanitizer runtime must sit
# in the executable for a dlopen'ed library to use it.
set(MORROWVANE_SANITIZE "" CACHE STRING "Sanitizers for the native build: address, thread, fuzzer or empty")
set_property(CACHE MORROWVANE_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

if(MORROWVANE_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of "undefined" in GCC, yet an out-of-range
  # float-to-integer conversion is exactly the fault a bad host value causes.
  set(morrowvane_sanitizer_flags -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(MORROWVANE_SANITIZE STREQUAL "thread")
  set(morrowvane_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(MORROWVANE_SANITIZE STREQUAL "fuzzer")
  # libFuzzer's coverage on every object, AddressSanitizer and
  # UndefinedBehaviorSanitizer as with asan; the fuzz targets add libFuzzer's
  # main. Clang only.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs Clang (clang++-19)")
  endif()
  set(morrowvane_sanitizer_flags -fsanitize=address,undefined,float-cast-overflow,fuzzer-no-link
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(NOT MORROWVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MORROWVANE_SANITIZE must be address, thread, fuzzer or empty, not '${MORROWVANE_SANITIZE}'")
endif()

if(MORROWVANE_SANITIZE)
  if(NOT MORROWVANE_ARCH STREQUAL "x86_64")
    message(FATAL_ERROR "sanitizer builds are native only")
  endif()
  add_compile_options(${morrowvane_sanitizer_flags})
  add_link_options(${morrowvane_sanitizer_flags})
  # An instrumented build is checked, not timed: light optimisation and line
  # tables build it in half the time, and its reports keep their files and
  # lines. The fuzz targets keep the build's flags, for their speed.
  if(NOT MORROWVANE_SANITIZE STREQUAL "fuzzer")
    add_compile_options(-O1 -g1)
  endif()
endif()
