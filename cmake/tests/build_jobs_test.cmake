# The build's job pools: which flags count, and that the pools never ask for more memory than
# the machine has.
#   cmake -P build_jobs_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../build_jobs.cmake)

set(failures 0)
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: got '${actual}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# flags|<debug level>_<optimised>_<sanitized>
set(kinds
  "|0_0_0"
  "-O2 -g -DNDEBUG|2_1_0"
  "-O2 -g1 -DNDEBUG|1_1_0"
  "-O3 -DNDEBUG|0_1_0"
  "-Os -DNDEBUG|0_1_0"
  "-g|2_0_0"
  "-g3|2_0_0"
  "-ggdb|2_0_0"
  "-gdwarf-4|2_0_0"
  "-ggdb1|1_0_0"
  "-gline-tables-only|1_0_0"
  "-g -g0|0_0_0"
  "-g1 -g|2_0_0"
  "-g -gsplit-dwarf -gz|2_0_0"
  "-O2 -O0|0_0_0"
  "-Og -g|2_1_0"
  "-fsanitize=address,undefined -fno-sanitize=vptr,null,alignment -fno-omit-frame-pointer -g1|1_0_1"
  "-fsanitize=thread -g1|1_0_1"
  "-O0 -fsanitize=fuzzer-no-link,address,undefined -g1|1_0_1"
  "-fno-sanitize=address|0_0_0"
  "-fsanitize=fuzzer-no-link|0_0_0"
  "-fdebug-prefix-map=/a=/b -fno-omit-frame-pointer|0_0_0")
foreach(case IN LISTS kinds)
  string(FIND "${case}" "|" bar REVERSE)
  string(SUBSTRING "${case}" 0 ${bar} flags)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  lw_flags_kind("${flags}" kind)
  expect_equal("kind of '${flags}'" "${kind}" "${expected}")
endforeach()

# More debug information, optimisation or instrumentation never needs less memory.
foreach(debug 0 1 2)
  foreach(optimised 0 1)
    foreach(sanitized 0 1)
      set(flags "-g${debug}")
      if(optimised)
        string(APPEND flags " -O2")
      endif()
      if(sanitized)
        string(APPEND flags " -fsanitize=address")
      endif()
      lw_job_memory("${flags}" batch other)
      set(batch_${debug}_${optimised}_${sanitized} ${batch})
      set(other_${debug}_${optimised}_${sanitized} ${other})
      if(NOT batch GREATER other)
        message(SEND_ERROR "'${flags}': a batch (${batch} MB) needs no more than another job (${other} MB)")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(debug 0 1 2)
  foreach(optimised 0 1)
    foreach(sanitized 0 1)
      foreach(more "1_${optimised}_${sanitized}" "2_${optimised}_${sanitized}" "${debug}_1_${sanitized}"
                   "${debug}_${optimised}_1")
        if(more MATCHES "^1_" AND debug EQUAL 2)
          continue()
        endif()
        foreach(job batch other)
          if(${job}_${more} LESS ${job}_${debug}_${optimised}_${sanitized})
            message(SEND_ERROR "${job} ${more} needs less than ${debug}_${optimised}_${sanitized}")
            math(EXPR failures "${failures} + 1")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()

# The machine that ran out of memory (8 cores, 23 GB) and a small one (2 cores, 6 GB), under
# CMake's own RelWithDebInfo flags and the default preset's. On the small one a batch and
# another job do not fit side by side: one pool for all (batches 0).
#   memory_mb|cores|flags|batches|others
set(machines
  "23552|8|-O2 -g -DNDEBUG|3|4"
  "23552|8|-O2 -g1 -DNDEBUG|4|4"
  "6144|2|-O2 -g -DNDEBUG|0|1"
  "6144|2|-O2 -g1 -DNDEBUG|0|1"
  "65536|4|-O3 -DNDEBUG|4|32")
foreach(case IN LISTS machines)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 memory)
  list(GET fields 1 cores)
  list(GET fields 2 flags)
  list(GET fields 3 expected_batches)
  list(GET fields 4 expected_others)
  lw_job_memory("${flags}" batch other)
  lw_build_jobs(${memory} ${cores} ${batch} ${other} batches others)
  expect_equal("batches on ${cores} cores, ${memory} MB, '${flags}'" "${batches}" "${expected_batches}")
  expect_equal("other jobs on ${cores} cores, ${memory} MB, '${flags}'" "${others}" "${expected_others}")
endforeach()

# Without batches the other jobs have the memory to themselves.
lw_build_jobs(23552 8 0 1380 batches others)
expect_equal("batches without batches" "${batches}" 0)
expect_equal("other jobs without batches" "${others}" 15)

# From two cores up, with 3 GB a core, every pool full at once still fits in the memory, under
# any flags.
foreach(cores 2 3 4 6 8 12 16 32)
  math(EXPR memory "${cores} * 3072")
  foreach(kind IN ITEMS 0_0_0 0_1_0 1_0_0 1_1_0 2_0_0 2_1_0 0_0_1 0_1_1 1_0_1 1_1_1 2_0_1 2_1_1)
    lw_build_jobs(${memory} ${cores} ${batch_${kind}} ${other_${kind}} batches others)
    if(batches EQUAL 0)
      math(EXPR peak "${others} * ${batch_${kind}}")
    else()
      math(EXPR peak "${batches} * ${batch_${kind}} + ${others} * ${other_${kind}}")
    endif()
    if(peak GREATER memory)
      message(SEND_ERROR "${cores} cores, ${memory} MB, ${kind}: the pools may take ${peak} MB")
      math(EXPR failures "${failures} + 1")
    endif()
    if(others LESS 1)
      message(SEND_ERROR "${cores} cores, ${memory} MB, ${kind}: no job may run")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
