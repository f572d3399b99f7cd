# The build-local registry: after the modules are built, the registration
# program writes the install records of the build's program folder and runs
# the registration entry of every module that registers as a COM server, into
# ${CMAKE_BINARY_DIR}/registry.db, whose classes it lists in docs/classes.md
# there. Tests and the programs run from the build use it through
# TOVALINE_REGISTRY; the user's own registry is written only by the explicit
# target "register-user".

# Marks a library whose DllRegisterServer the build runs.
function(tovaline_register_server target)
  set_property(GLOBAL APPEND PROPERTY TOVALINE_COM_SERVERS ${target})
endfunction()

# Adds the targets once every module is known.
function(tovaline_add_registry_targets)
  get_property(servers GLOBAL PROPERTY TOVALINE_COM_SERVERS)
  set(files)
  set(names)
  foreach(server IN LISTS servers)
    list(APPEND files $<TARGET_FILE:${server}>)
    list(APPEND names $<TARGET_FILE_NAME:${server}>)
  endforeach()
  # The server modules' names, one a line, so that a copy of the build can write a
  # registry of its own folder (scripts/bench-roads.sh does).
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/registry-servers.txt CONTENT "$<JOIN:${names},\n>\n")
  set(db ${CMAKE_BINARY_DIR}/registry.db)
  set(stamp ${CMAKE_BINARY_DIR}/registry.stamp)
  # A sanitized registration program loads every module; the leak checker's
  # tracer then needs the same thread-local setting the test runs use
  # (scripts/test.sh says why), whatever the building shell has set.
  set(run)
  if(TOVALINE_SANITIZE)
    set(run ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0)
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${db} ${db}-wal ${db}-shm
    COMMAND ${run} $<TARGET_FILE:tvregsvr> --registry ${db} install ${CMAKE_BINARY_DIR}/bin register ${files}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/class-table.sh ${db} ${CMAKE_BINARY_DIR}/docs/classes.md
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS tvregsvr ${servers}
    COMMENT "Registering the built modules into ${db}"
    VERBATIM)
  add_custom_target(registry ALL DEPENDS ${stamp})
  add_custom_target(register-user
    COMMAND tvregsvr install ${CMAKE_BINARY_DIR}/bin register ${files}
    DEPENDS tvregsvr ${servers}
    COMMENT "Registering the built modules into the user's registry"
    VERBATIM)
endfunction()
