# Compiles every file of the macOS backend in syntax-only mode against the
# project's own declarations of the platform symbols it uses: Objective-C++
# files for Apple targets, C++ files for the host target.
#   cmake -DCLANG=clang++ -DSOURCE_DIR=... [-DFILES=a;b] -P syntax_check.cmake
if(NOT FILES)
  file(GLOB FILES ${SOURCE_DIR}/src/platform/macos/*.mm ${SOURCE_DIR}/src/platform/macos/*.cpp)
  list(APPEND FILES ${SOURCE_DIR}/src/bin/axbridge.cpp)
endif()
set(common -fsyntax-only -DAXBRIDGE_VERSION=\"0.0.0\" -Wall -Wextra -Werror -isystem ${SOURCE_DIR}/tests/platform/macos/sdk -I ${SOURCE_DIR}/src)
set(failed FALSE)
foreach(file IN LISTS FILES)
  if(file MATCHES "\\.mm$")
    foreach(target arm64-apple-macos13 x86_64-apple-macos13)
      execute_process(COMMAND ${CLANG} -target ${target} -x objective-c++ -std=c++20 -nostdinc++
                              -fobjc-arc -fobjc-runtime=macosx ${common} ${file}
                      RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(SEND_ERROR "${file} (${target}) does not agree with the declarations")
        set(failed TRUE)
      endif()
    endforeach()
  else()
    execute_process(COMMAND ${CLANG} -std=c++20 -Wconversion -Wno-sign-conversion ${common} ${file}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${file} does not agree with the declarations")
      set(failed TRUE)
    endif()
  endif()
  message(STATUS "checked ${file}")
endforeach()
if(failed)
  message(FATAL_ERROR "the macOS backend does not compile against the platform declarations")
endif()
