# Compiles in syntax-only mode what the macOS build compiles, against the
# project's own declarations of the platform: Objective-C++ files for the
# Apple targets (where nothing but those declarations resolves), C and C++
# files for the host target seen as macOS: __APPLE__ defined and __linux__
# not, the declarations of sdk/ before the host's, and the host's C library
# without what macOS lacks (posix_view.h), so that a Linux-only call fails.
#   cmake -DCLANG=clang++ -DSOURCE_DIR=... [-DPART=backend|sources|tests|bench [-DSHARD=i -DSHARDS=n]]
#         [-DFILES=a;b] -P syntax_check.cmake
# The parts together are every file the macOS build compiles (backend: the
# default); SHARD i of SHARDS takes every n-th file of the part from the i-th
# on (for checks side by side); FILES checks the files given instead.
set(macos ${SOURCE_DIR}/tests/platform/macos)
if(NOT FILES)
  if(NOT PART OR PART STREQUAL "backend")
    file(GLOB FILES ${SOURCE_DIR}/src/platform/macos/*.mm ${SOURCE_DIR}/src/platform/macos/*.cpp)
    list(APPEND FILES ${SOURCE_DIR}/src/bin/axbridge.cpp)
  elseif(PART STREQUAL "sources")
    file(GLOB_RECURSE FILES ${SOURCE_DIR}/src/*.cpp)
    list(FILTER FILES EXCLUDE REGEX "/src/platform/(macos|x11|atspi|sway)/|/src/bin/axbridge\\.cpp$")
  elseif(PART STREQUAL "tests")
    file(GLOB_RECURSE FILES ${SOURCE_DIR}/tests/*.cpp)
    # The desktop tests and the X11, AT-SPI and sway ones are built elsewhere only; the probes must not compile.
    list(FILTER FILES EXCLUDE REGEX "/tests/desktop/|/tests/platform/(x11|atspi|sway)/|/tests/platform/macos/probe_")
  elseif(PART STREQUAL "bench")
    file(GLOB FILES ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.c ${SOURCE_DIR}/examples/*.cpp)
    list(FILTER FILES EXCLUDE REGEX "/bench/(x11|sway)_tools\\.cpp$")
  else()
    message(FATAL_ERROR "no part '${PART}': backend, sources, tests or bench")
  endif()
  if(SHARDS)
    list(SORT FILES)
    set(all ${FILES})
    set(FILES)
    set(position 0)
    foreach(file IN LISTS all)
      math(EXPR share "${position} % ${SHARDS}")
      if(share EQUAL SHARD)
        list(APPEND FILES ${file})
      endif()
      math(EXPR position "${position} + 1")
    endforeach()
  endif()
endif()
set(common -fsyntax-only -Wall -Wextra -Werror -isystem ${macos}/sdk)
set(macos_view -D__APPLE__=1 -D__MACH__=1 -U__linux__ -U__linux -Ulinux -U__gnu_linux__ -U__unix__ -U__unix -Uunix
               -include ${macos}/posix_view.h)
set(defines -DAXBRIDGE_VERSION=\"0.0.0\" -DAXBRIDGE_SIM=\"axbridge-sim\" -DAXBRIDGE_DEMO_DIR=\"demo\"
            -DAXBRIDGE_SOURCE_DIR=\".\")
set(includes -I ${SOURCE_DIR}/src -I ${SOURCE_DIR}/tests)
set(failed FALSE)
foreach(file IN LISTS FILES)
  if(file MATCHES "\\.mm$")
    foreach(target arm64-apple-macos13 x86_64-apple-macos13)
      execute_process(COMMAND ${CLANG} -target ${target} -x objective-c++ -std=c++20 -nostdinc++
                              -fobjc-arc -fobjc-runtime=macosx ${common} ${defines} ${includes} ${file}
                      RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(SEND_ERROR "${file} (${target}) does not agree with the declarations")
        set(failed TRUE)
      endif()
    endforeach()
  else()
    if(file MATCHES "\\.c$")
      set(language -x c -std=c17)
    else()
      set(language -std=c++20 -Wconversion -Wno-sign-conversion)
    endif()
    execute_process(COMMAND ${CLANG} ${language} ${macos_view} ${common} ${defines} ${includes} ${file}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${file} does not compile as on macOS against the declarations")
      set(failed TRUE)
    endif()
  endif()
  message(STATUS "checked ${file}")
endforeach()
if(failed)
  message(FATAL_ERROR "what the macOS build compiles does not compile against the platform declarations")
endif()
