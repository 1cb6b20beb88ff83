# Cuts ICU's data down to what the text search reads and writes it as a C++
# source that defines ICU's data entry point, in place of the 30 MB data
# library. The search needs only the grapheme-cluster break rules:
# normalization, case mapping and character properties are compiled into
# ICU's common library.
#   cmake -DAR=ar -DOBJCOPY=objcopy -DICUPKG=icupkg -DDATA_LIBRARY=libicudata.a
#         -DWORK=dir -DOUTPUT=icu_data.cpp -P icu_data.cmake
set(items brkitr/root.res brkitr/res_index.res brkitr/char.brk)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/objects ${WORK}/items ${WORK}/package)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${result}\n${out}${err}")
  endif()
endfunction()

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
run(${OBJCOPY} -O binary --only-section=.rodata ${objects} ${WORK}/${package}.dat)

string(REPLACE ";" "\n" list "${items}")
file(WRITE ${WORK}/items.txt "${list}\n")
run(${ICUPKG} -x ${WORK}/items.txt -d ${WORK}/items ${WORK}/${package}.dat)
# The root break bundle names the dictionaries and other rules too; only the
# grapheme rules are ever opened.
run(${ICUPKG} -tl --ignore-deps new ${WORK}/package/${package}.dat -a ${WORK}/items.txt -s ${WORK}/items)

file(READ ${WORK}/package/${package}.dat hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${DATA_LIBRARY} by cmake/icu_data.cmake: ${items}.\n"
  "#include <unicode/utypes.h>\n\n"
  "extern \"C\" {\n"
  "alignas(16) extern const unsigned char U_ICUDATA_ENTRY_POINT[];\n"
  "alignas(16) const unsigned char U_ICUDATA_ENTRY_POINT[] = {\n${bytes}\n};\n"
  "}\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
