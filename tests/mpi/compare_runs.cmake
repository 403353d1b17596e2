# The same seed gives the same output files, byte for byte, however the
# shards run: on one thread, on two threads, or on two MPI ranks
# (summary.json and report.html differ only in their timings, which are
# left out of the comparison). With the 15-bit generator that holds for one
# shard count; with philox for every shard count and for one sequence too,
# so those runs differ only in the shard count summary.json records. An
# importance-sampled run is the same for every shard and thread count; its
# shards always run in one process, so creditsim-mpi refuses to spread them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(common run ${SAMPLE} --scenarios 3000 --seed 11 --quiet)

# run(NAME ARGS...): the program, or with MPI in NAME, two MPI ranks.
function(run name)
  if(name MATCHES "ranks")
    execute_process(COMMAND ${MPIEXEC} --oversubscribe --allow-run-as-root -n 2 ${MPI_TOOL} ${common} ${ARGN}
                            --out ${WORK}/${name}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
  else()
    execute_process(COMMAND ${TOOL} ${common} ${ARGN} --out ${WORK}/${name} RESULT_VARIABLE failed OUTPUT_QUIET
                    ERROR_VARIABLE errors)
  endif()
  if(failed)
    message(FATAL_ERROR "${name}: creditsim run ${ARGN} failed: ${errors}")
  endif()
endfunction()

# compare(FIRST OTHERS...): every other output holds FIRST's files; the
# shard count may differ in summary.json when `ignore_shards` is set.
function(compare first)
  foreach(output IN LISTS ARGN)
    foreach(file scenario_pnl.csv tail_scenarios.csv contributions.csv)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${first}/${file} ${WORK}/${output}/${file}
                      RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${output}/${file} differs from ${first}/${file}")
      endif()
    endforeach()
    file(READ ${WORK}/${first}/summary.json one)
    file(READ ${WORK}/${output}/summary.json other)
    foreach(text one other)
      string(REGEX REPLACE "\"[a-z_]*seconds\": *[0-9.eE+-]+" "" ${text} "${${text}}")
      if(ignore_shards)
        string(REGEX REPLACE "\"shards\": *[0-9]+" "" ${text} "${${text}}")
      endif()
    endforeach()
    if(NOT one STREQUAL other)
      message(FATAL_ERROR "${output}/summary.json differs from ${first}/summary.json beyond timings")
    endif()
  endforeach()
  message(STATUS "identical: ${first} ${ARGN}")
endfunction()

set(lcg15 lcg15_threads1 lcg15_threads2)
run(lcg15_threads1 --generator lcg15 --shards 4 --threads 1)
run(lcg15_threads2 --generator lcg15 --shards 4 --threads 2)
set(philox philox_one_sequence philox_shards1 philox_shards2 philox_shards8_threads1 philox_shards8_threads2)
run(philox_one_sequence)
run(philox_shards1 --shards 1)
run(philox_shards2 --shards 2)
run(philox_shards8_threads1 --shards 8 --threads 1)
run(philox_shards8_threads2 --shards 8 --threads 2)
if(MPI_TOOL)
  run(lcg15_ranks2 --generator lcg15 --shards 4 --threads 1)
  list(APPEND lcg15 lcg15_ranks2)
  run(philox_ranks2_shards3 --shards 3 --threads 1)
  list(APPEND philox philox_ranks2_shards3)
endif()
set(ignore_shards OFF)
compare(${lcg15})
set(ignore_shards ON)
compare(${philox})

set(sampled sampled_one_sequence sampled_shards3_threads1 sampled_shards3_threads2)
run(sampled_one_sequence --importance-sampling)
run(sampled_shards3_threads1 --importance-sampling --shards 3 --threads 1)
run(sampled_shards3_threads2 --importance-sampling --shards 3 --threads 2)
compare(${sampled})
if(MPI_TOOL)
  execute_process(COMMAND ${MPIEXEC} --oversubscribe --allow-run-as-root -n 2 ${MPI_TOOL} ${common}
                          --importance-sampling --shards 3 --out ${WORK}/sampled_ranks2
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status OR NOT errors MATCHES "importance sampling runs its shards in one process"
     OR EXISTS ${WORK}/sampled_ranks2)
    message(FATAL_ERROR "creditsim-mpi spread an importance-sampled run's shards (status ${status}): ${errors}")
  endif()
  message(STATUS "refused over ranks: --importance-sampling --shards 3")
endif()

# Without shards every rank would run the whole job and write outputs of
# its own, so a run over two ranks without --shards is refused.
if(MPI_TOOL)
  execute_process(COMMAND ${MPIEXEC} --oversubscribe --allow-run-as-root -n 2 ${MPI_TOOL} ${common}
                          --out ${WORK}/unsharded_ranks2
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status OR NOT errors MATCHES "runs as 2 processes; give --shards" OR EXISTS ${WORK}/unsharded_ranks2)
    message(FATAL_ERROR "creditsim-mpi ran a run without shards on every rank (status ${status}): ${errors}")
  endif()
  message(STATUS "refused over ranks: no --shards")
endif()
