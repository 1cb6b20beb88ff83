# Cuts ICU's data down to what the text search reads (the items ITEMS lists)
# and writes it as a C++ source that defines ICU's data entry point, in place
# of the 30 MB data library. The data comes as ICU's package file, or is
# taken out of the static data library (with ar and objcopy).
#   cmake -DICUPKG=icupkg -DITEMS=icu_data_items.txt -DWORK=dir -DOUTPUT=icu_data.cpp
#         (-DDATA_PACKAGE=icudt76l.dat | -DAR=ar -DOBJCOPY=objcopy -DDATA_LIBRARY=libicudata.a)
#         -P icu_data.cmake
file(STRINGS ${ITEMS} items REGEX "^[^#]")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/objects ${WORK}/items ${WORK}/package)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${result}\n${out}${err}")
  endif()
endfunction()

if(DATA_PACKAGE)
  get_filename_component(package ${DATA_PACKAGE} NAME_WE)  # icudt76l
  set(source ${DATA_PACKAGE})
  file(COPY_FILE ${DATA_PACKAGE} ${WORK}/${package}.dat)
else()
  # The data library holds one object whose read-only section is the whole
  # common data package.
  run(${CMAKE_COMMAND} -E chdir ${WORK}/objects ${AR} x ${DATA_LIBRARY})
  file(GLOB objects ${WORK}/objects/*.o)
  list(LENGTH objects count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${DATA_LIBRARY}: expected one object, found ${count}")
  endif()
  get_filename_component(name ${objects} NAME_WE)
  string(REGEX REPLACE "_dat$" "" package ${name})  # icudt72l
  set(source ${DATA_LIBRARY})
  run(${OBJCOPY} -O binary --only-section=.rodata ${objects} ${WORK}/${package}.dat)
endif()

run(${ICUPKG} -x ${ITEMS} -d ${WORK}/items ${WORK}/${package}.dat)
# The root break bundle names the dictionaries and other rules too; only the
# grapheme rules are ever opened.
run(${ICUPKG} -tl --ignore-deps new ${WORK}/package/${package}.dat -a ${ITEMS} -s ${WORK}/items)

file(READ ${WORK}/package/${package}.dat hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${source} by cmake/icu_data.cmake: ${items}.\n"
  "#include <unicode/utypes.h>\n\n"
  "extern \"C\" {\n"
  "alignas(16) extern const unsigned char U_ICUDATA_ENTRY_POINT[];\n"
  "alignas(16) const unsigned char U_ICUDATA_ENTRY_POINT[] = {\n${bytes}\n};\n"
  "}\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
