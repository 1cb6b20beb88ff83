# Run at install on Linux: each installed binary is stripped, and its
# debugging information kept beside it as BINARY.debug, which the binary's
# debug link names, so that a debugger still finds it.
#   AXBRIDGE_OBJCOPY and AXBRIDGE_INSTALLED_BINARIES (paths under the prefix) set before
foreach(binary IN LISTS AXBRIDGE_INSTALLED_BINARIES)
  set(path "$ENV{DESTDIR}${binary}")
  execute_process(COMMAND ${AXBRIDGE_OBJCOPY} --only-keep-debug ${path} ${path}.debug COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${AXBRIDGE_OBJCOPY} --strip-all --add-gnu-debuglink=${path}.debug ${path}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${path}.debug PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Stripped: ${path}, its debugging information in ${path}.debug")
endforeach()
