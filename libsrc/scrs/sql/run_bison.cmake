# Runs bison on the SQL grammar and checks the conflicts it reports.
#
# The grammar's ambiguities are resolved on purpose (shift before reduce,
# the earlier production of two reductions), and the trees the analysis
# relies on depend on that: exactly EXPECT_SR shift/reduce and EXPECT_RR
# reduce/reduce conflicts are allowed.  Bison checks only shift/reduce
# counts of a deterministic parser itself (%expect-rr is for GLR parsers),
# so both counts are checked here, and any other diagnostic fails too.
#
#   cmake -DBISON=... -DINPUT=... -DOUTPUT=... -DHEADER=...
#         -DEXPECT_SR=n -DEXPECT_RR=n -P run_bison.cmake
execute_process(
  COMMAND ${BISON} -Wall --defines=${HEADER} -o ${OUTPUT} ${INPUT}
  RESULT_VARIABLE rc
  ERROR_VARIABLE diagnostics)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bison failed on ${INPUT}:\n${diagnostics}")
endif()

set(found_sr 0)
set(found_rr 0)
if(diagnostics MATCHES "warning: ([0-9]+) shift/reduce conflicts? ")
  set(found_sr ${CMAKE_MATCH_1})
endif()
if(diagnostics MATCHES "warning: ([0-9]+) reduce/reduce conflicts? ")
  set(found_rr ${CMAKE_MATCH_1})
endif()
string(REGEX REPLACE "[^\n]*(conflicts?|counterexamples)[^\n]*\n?" "" other "${diagnostics}")
string(STRIP "${other}" other)
if(NOT found_sr EQUAL EXPECT_SR OR NOT found_rr EQUAL EXPECT_RR OR NOT other STREQUAL "")
  file(REMOVE ${OUTPUT} ${HEADER})
  message(FATAL_ERROR
    "${INPUT}: ${found_sr} shift/reduce and ${found_rr} reduce/reduce conflicts, "
    "expected ${EXPECT_SR} and ${EXPECT_RR}:\n${diagnostics}")
endif()
