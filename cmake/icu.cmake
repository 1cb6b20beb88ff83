# ICU for the text search, as the target axbridge_icu.
#
# Self-contained (the default): ICU's common library linked statically, and its
# data cut to what the search reads (cmake/icu_data_items.txt) with ICU's
# icupkg, from ICU's data package where it is installed (scripts/build-icu-universal
# installs it) or else out of the static data library with ar and objcopy (not
# on macOS); without them the whole static data library. Otherwise ICU's
# shared libraries.
find_package(ICU 60 REQUIRED COMPONENTS uc data)
add_library(axbridge_icu INTERFACE)

if(NOT AXBRIDGE_SELF_CONTAINED)
  target_link_libraries(axbridge_icu INTERFACE ICU::uc)
  return()
endif()

get_filename_component(icu_library_dir "${ICU_UC_LIBRARY}" DIRECTORY)
find_library(AXBRIDGE_ICU_UC_STATIC NAMES libicuuc.a HINTS "${icu_library_dir}" REQUIRED)
find_library(AXBRIDGE_ICU_DATA_STATIC NAMES libicudata.a HINTS "${icu_library_dir}" REQUIRED)
find_program(AXBRIDGE_ICUPKG icupkg HINTS "${icu_library_dir}/../sbin" "${icu_library_dir}/../bin")
string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
find_file(AXBRIDGE_ICU_DATA_PACKAGE icudt${icu_major}l.dat PATHS "${icu_library_dir}/../share/icu/${ICU_VERSION}"
          NO_DEFAULT_PATH)

if(AXBRIDGE_ICUPKG AND (AXBRIDGE_ICU_DATA_PACKAGE OR (CMAKE_OBJCOPY AND NOT APPLE)))
  if(AXBRIDGE_ICU_DATA_PACKAGE)
    set(icu_data_input -DDATA_PACKAGE=${AXBRIDGE_ICU_DATA_PACKAGE})
    set(icu_data_depends ${AXBRIDGE_ICU_DATA_PACKAGE})
  else()
    set(icu_data_input -DAR=${CMAKE_AR} -DOBJCOPY=${CMAKE_OBJCOPY} -DDATA_LIBRARY=${AXBRIDGE_ICU_DATA_STATIC})
    set(icu_data_depends ${AXBRIDGE_ICU_DATA_STATIC})
  endif()
  set(icu_data_source ${CMAKE_BINARY_DIR}/icu_data/icu_data.cpp)
  add_custom_command(
    OUTPUT ${icu_data_source}
    COMMAND ${CMAKE_COMMAND} -DICUPKG=${AXBRIDGE_ICUPKG} ${icu_data_input}
            -DITEMS=${PROJECT_SOURCE_DIR}/cmake/icu_data_items.txt -DWORK=${CMAKE_BINARY_DIR}/icu_data/work
            -DOUTPUT=${icu_data_source} -P ${PROJECT_SOURCE_DIR}/cmake/icu_data.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/icu_data.cmake ${PROJECT_SOURCE_DIR}/cmake/icu_data_items.txt
            ${icu_data_depends}
    COMMENT "Cutting ICU's data to what the search reads")
  add_library(axbridge_icu_data STATIC ${icu_data_source})
  target_include_directories(axbridge_icu_data PRIVATE ${ICU_INCLUDE_DIRS})
  set(icu_data axbridge_icu_data)
  message(STATUS "ICU: static, data cut to the grapheme break rules (from ${icu_data_depends})")
else()
  set(icu_data ${AXBRIDGE_ICU_DATA_STATIC})
  message(STATUS "ICU: static, with its whole data library (no icupkg or objcopy to cut it)")
endif()

# The shipped binaries are universal when the static ICU holds both architectures.
set(AXBRIDGE_UNIVERSAL OFF)
if(APPLE)
  execute_process(COMMAND lipo -archs ${AXBRIDGE_ICU_UC_STATIC} OUTPUT_VARIABLE icu_archs
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(icu_archs MATCHES "arm64" AND icu_archs MATCHES "x86_64")
    set(AXBRIDGE_UNIVERSAL ON)
    if(TARGET axbridge_icu_data)
      set_target_properties(axbridge_icu_data PROPERTIES OSX_ARCHITECTURES "arm64;x86_64")
    endif()
    message(STATUS "ICU holds arm64 and x86_64: axbridge and axbridge-sim are universal")
  else()
    message(WARNING "ICU holds only '${icu_archs}': axbridge and axbridge-sim are not universal "
                    "(scripts/build-icu-universal makes an ICU that holds both)")
  endif()
endif()

target_include_directories(axbridge_icu INTERFACE ${ICU_INCLUDE_DIRS})
find_package(Threads REQUIRED)
target_link_libraries(axbridge_icu INTERFACE ${AXBRIDGE_ICU_UC_STATIC} ${icu_data} Threads::Threads ${CMAKE_DL_LIBS})
