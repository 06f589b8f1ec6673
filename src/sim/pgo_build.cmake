# Run by the ludo-sim rule of a Release build (see pgo.cmake): the counting
# build, the training matches, the build that uses their profile.
# SRC, BIN, GENERATOR, MAKE, CC, CXX, LTO, WERROR, OUT come from the caller.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ludo-sim with profile feedback: '${ARGN}' failed (${rc})")
  endif()
endfunction()

set(data ${BIN}/data)
function(nested phase)
  set(dir ${BIN}/${phase})
  run(${CMAKE_COMMAND} -S ${SRC} -B ${dir} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE}
      -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
      -DLUDO_LTO=${LTO} -DLUDO_WERROR=${WERROR} -DLUDO_PGO=OFF
      -DLUDO_PGO_PHASE=${phase} -DLUDO_PGO_DATA=${data})
  run(${CMAKE_COMMAND} --build ${dir} --target ludo-sim)
endfunction()

nested(gen)
# Counts from an older build would be added to: start from none.
file(REMOVE_RECURSE ${data})
# Every mode and both choosers, long enough that every rule is reached.
foreach(args "local;--players;2" "local;--players;3" "local;--players;4" "computer")
  foreach(policy random first)
    run(${BIN}/gen/ludo-sim --mode ${args} --matches 30 --seed 1 --policy ${policy} OUTPUT_QUIET)
  endforeach()
endforeach()
# The levels' matches on the rules alone.
foreach(levels "hard,normal" "easy,random" "hard,normal,easy,random")
  run(${BIN}/gen/ludo-sim --levels ${levels} --matches 20 --seed 1 OUTPUT_QUIET)
endforeach()
nested(use)
run(${CMAKE_COMMAND} -E copy ${BIN}/use/ludo-sim ${OUT})
# Newer than every source, even when the nested build had nothing to do.
run(${CMAKE_COMMAND} -E touch ${OUT})
