# Writes a seeded corpus, runs the accuracy program once on it and requires
# the exit status and lines it should give. Variables: WRITER, ACCURACY,
# OUT; CORPUS, the writer's options (space-separated); RUN, a protocol and
# its options; RC, the exit status; EXPECT, texts separated by "|" that
# stderr must hold, "@DIR@" standing for the corpus folder; optionally
# WRITE_FILE, an impression file name, and WRITE_BYTES, the bytes written
# over it, and REMOVE, impression files removed (space-separated).
include(${CMAKE_CURRENT_LIST_DIR}/write_corpus.cmake)
if(DEFINED WRITE_FILE)
  file(WRITE ${OUT}/${WRITE_FILE} "${WRITE_BYTES}")
endif()
separate_arguments(removed UNIX_COMMAND "${REMOVE}")
foreach(name ${removed})
  file(REMOVE ${OUT}/${name})
endforeach()
separate_arguments(args UNIX_COMMAND "${RUN}")
list(GET args 0 protocol)
list(REMOVE_AT args 0)
execute_process(COMMAND ${ACCURACY} --protocol ${protocol} ${OUT} ${args}
                OUTPUT_QUIET ERROR_VARIABLE figures RESULT_VARIABLE rc)
message("zq_accuracy --protocol ${RUN}: exit ${rc}\n${figures}")
if(NOT rc EQUAL RC)
  message(FATAL_ERROR "zq_accuracy --protocol ${RUN}: exit ${rc}, expected ${RC}")
endif()
string(REPLACE "@DIR@" "${OUT}" expect "${EXPECT}")
string(REPLACE "|" ";" expect "${expect}")
foreach(text ${expect})
  string(FIND "${figures}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "zq_accuracy --protocol ${RUN}: no \"${text}\" in its figures")
  endif()
endforeach()
