# Runs the sample maker with an unknown option in an empty folder: it must fail
# with its usage text and leave the folder empty.
file(REMOVE_RECURSE ${FOLDER}/-x)
execute_process(COMMAND ${PROGRAM} -x WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE status ERROR_VARIABLE message)
if(status EQUAL 0 OR NOT message MATCHES "usage: tvsample")
  message(FATAL_ERROR "tvsample -x answered ${status}: ${message}")
endif()
file(GLOB left ${FOLDER}/*)
if(left)
  message(FATAL_ERROR "tvsample -x left ${left}")
endif()
