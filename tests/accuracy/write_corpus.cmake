# Included by the accuracy test scripts: writes the seeded corpus of the
# writer's options CORPUS (space-separated) with WRITER into a fresh folder
# OUT, and stops the script when the writer fails.
file(REMOVE_RECURSE ${OUT})
separate_arguments(corpus_args UNIX_COMMAND "${CORPUS}")
execute_process(COMMAND ${WRITER} --out ${OUT} ${corpus_args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "corpus writer failed: ${rc}")
endif()
