# How many compiles and links a build may run at once without running the machine out of
# memory.
#
# What a compile needs depends on the flags far more than on its sources. The peak resident
# size in MB of the largest 32-file unity batch of the App library and of the App's test
# program (whose Google Test and Google Mock instances make its batches the larger), and of
# the largest other job (a file compiled alone, or a link), with GCC 12, under the kinds of
# flags a build can have. Figures with * are scaled from a measured one: the test program's
# batch from the App's (by 1.56, the largest ratio of the two measured, at -O2 -g1), the
# other job from the demo program soundboard_demo.cpp (by 1.21, its ratio at -O2 -g1 to the
# largest other job, a backend integration test); figures marked ~ were not measured and are
# those of a row that needs at least as much (Release's, the asan preset's). Links needed at most 670 MB at -O2 -g1 (lld).
#
#   flags                                         App batch   test batch   other job
#   -O0                                                2022       3154*      1226~
#   -O3 (Release)                                      2139       3337*      1226*
#   -O2 -g1 (the default preset)                       2223       3467       1255
#   -O2 -g (RelWithDebInfo)                            3675       4219*      1602*
#   -O0 -g (Debug)                                     2662       4153*      1516*
#   -O0 -g1, address + undefined (the asan preset)     2647       3521       1400*
#   -O0 -g1, thread (the tsan preset)                  2243       3499*      1400~
#   -O0 -g, address + undefined                        3224       5030*      1836*
#   -O2 -g, address + undefined                           ~       5110*      1940*
#
# -O2 -g's test batch was measured at 3882 on a batch 1.087 times lighter than the largest at
# -O2 -g1. The other jobs of the two sanitizer rows with -g, and the last row's test batch,
# scale Debug's and RelWithDebInfo's by what the sanitizers add to the App batch at -O0 -g
# (1.21). The pools reckon a tenth more than the table: headers grow, and compilers differ.

# Sets kind to what matters of the compile flags given (the project's flags, then the
# configuration's, in the order the compiler sees them) as <debug level>_<optimised>_<sanitized>:
# debug level 0, 1 or 2, optimised and sanitized 0 or 1.
function(lw_flags_kind flags kind)
  set(debug 0)
  set(optimised 0)
  set(sanitized 0)
  separate_arguments(options UNIX_COMMAND "${flags}")
  foreach(option IN LISTS options)
    if(option MATCHES "^-g(gdb)?0$")
      set(debug 0)
    elseif(option MATCHES "^-g(gdb)?1$|^-gline-(tables|directives)-only$|^-gmlt$")
      set(debug 1)
    elseif(option MATCHES "^-g(gdb)?[23]?$|^-gdwarf")
      set(debug 2)
    elseif(option STREQUAL "-O0")
      set(optimised 0)
    elseif(option MATCHES "^-O")
      set(optimised 1)
    elseif(option MATCHES "^-fsanitize=.*(address|thread|memory|undefined)")
      set(sanitized 1)
    endif()
  endforeach()
  set(${kind} ${debug}_${optimised}_${sanitized} PARENT_SCOPE)
endfunction()

# Sets batch_mb and other_mb to what a batch and any other job need under the flags given: the
# table above, and a tenth more.
function(lw_job_memory flags batch_mb other_mb)
  lw_flags_kind("${flags}" kind)
  # batch;other by kind; a kind without a row of its own takes one that needs at least as much.
  set(need_0_0_0 3154 1226)
  set(need_0_1_0 3337 1226)
  set(need_1_0_0 3467 1255)
  set(need_1_1_0 3467 1255)
  set(need_2_0_0 4153 1516)
  set(need_2_1_0 4219 1602)
  set(need_0_0_1 3521 1400)
  set(need_0_1_1 5110 1940)
  set(need_1_0_1 3521 1400)
  set(need_1_1_1 5110 1940)
  set(need_2_0_1 5030 1836)
  set(need_2_1_1 5110 1940)
  list(GET need_${kind} 0 batch)
  list(GET need_${kind} 1 other)
  math(EXPR batch "${batch} + ${batch} / 10")
  math(EXPR other "${other} + ${other} / 10")
  set(${batch_mb} ${batch} PARENT_SCOPE)
  set(${other_mb} ${other} PARENT_SCOPE)
endfunction()

# Sets batches and others to the sizes of the two pools on a machine of memory_mb and cores,
# so that both pools full at once fit in the memory. Ninja's pools are fixed, so a share left
# to the other jobs lies idle while only batches are ready, and the reverse: the shares are
# even (as many batches as other jobs, at most one batch a core), and the other jobs take
# what the batches leave. The system, the desktop and the build tools keep a tenth of the
# memory, at least a gigabyte. Where a batch and another job do not fit side by side, there
# is one pool for all, as deep as batches fit (at least one), and batches is set to 0; so it is
# without batches (batch_mb 0), the other jobs then having the memory to themselves.
function(lw_build_jobs memory_mb cores batch_mb other_mb batches others)
  math(EXPR usable "${memory_mb} - ${memory_mb} / 10")
  math(EXPR at_most "${memory_mb} - 1024")
  if(at_most LESS usable)
    set(usable ${at_most})
  endif()
  if(batch_mb EQUAL 0)
    set(batch_mb ${other_mb})
    set(both ${usable})
  else()
    math(EXPR both "${batch_mb} + ${other_mb}")
  endif()
  if(both GREATER_EQUAL usable)
    math(EXPR shared "${usable} / ${batch_mb}")
    if(shared LESS 1)
      set(shared 1)
    endif()
    set(${batches} 0 PARENT_SCOPE)
    set(${others} ${shared} PARENT_SCOPE)
    return()
  endif()
  math(EXPR batch_jobs "${usable} / ${both}")
  if(batch_jobs GREATER cores)
    set(batch_jobs ${cores})
  endif()
  math(EXPR other_jobs "(${usable} - ${batch_jobs} * ${batch_mb}) / ${other_mb}")
  set(${batches} ${batch_jobs} PARENT_SCOPE)
  set(${others} ${other_jobs} PARENT_SCOPE)
endfunction()
