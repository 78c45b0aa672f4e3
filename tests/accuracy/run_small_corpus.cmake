# Writes a seeded corpus and runs the accuracy program on it with the limits
# the algorithm reaches there. Variables: WRITER, ACCURACY, OUT; CORPUS, the
# writer's options (space-separated); RUNS, the runs separated by "|", each
# a protocol and its options. A product run with --update must also reach
# an FRR no higher than the last product run without it.
include(${CMAKE_CURRENT_LIST_DIR}/write_corpus.cmake)
string(REPLACE "|" ";" runs "${RUNS}")
set(plain_frr "")
set(n 0)
foreach(run ${runs})
  separate_arguments(args UNIX_COMMAND "${run}")
  list(GET args 0 protocol)
  list(SUBLIST args 1 -1 options)
  math(EXPR n "${n} + 1")
  execute_process(COMMAND ${ACCURACY} --protocol ${protocol} ${OUT} ${options}
                  OUTPUT_FILE ${OUT}/run${n}_${protocol}.csv ERROR_VARIABLE figures
                  RESULT_VARIABLE rc)
  message("zq_accuracy --protocol ${run}\n${figures}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zq_accuracy --protocol ${run} failed: ${rc}")
  endif()
  if(protocol STREQUAL "product")
    if(NOT figures MATCHES "FRR ([0-9.]+)%")
      message(FATAL_ERROR "no FRR in the figures of ${run}")
    endif()
    set(frr ${CMAKE_MATCH_1})
    list(FIND options "--update" with_updates)
    if(with_updates EQUAL -1)
      set(plain_frr ${frr})
    elseif(plain_frr STREQUAL "")
      message(FATAL_ERROR "${run}: no run without updates to compare with")
    elseif(frr GREATER plain_frr)
      message(FATAL_ERROR "${run}: FRR ${frr}% with updates, ${plain_frr}% without")
    endif()
  endif()
endforeach()
