# Checks that check_include_graph.cmake finds the faults it is there for: each case
# lays a small tree of files that hold only their includes in WORK_DIR, runs the
# check on it, and compares the outcome with the one expected.
#   cmake -DSCRIPT=<scripts/check_include_graph.cmake> -DWORK_DIR=<scratch folder> -P scripts/test_include_graph.cmake
if(NOT SCRIPT OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DSCRIPT=<check_include_graph.cmake> -DWORK_DIR=<folder> -P test_include_graph.cmake")
endif()

# A file is "path:include,include,...". Every tree has the kernel's headers, and the
# kernel itself includes its test hooks, which it implements.
set(kernel_files
  "kernel/kernel.h:"
  "kernel/kernel_host.h:kernel/kernel.h"
  "kernel/kernel_test.h:kernel/kernel_host.h"
  "kernel/kernel.cpp:kernel/kernel_test.h")

# Each case: its files, whether the check fails, the lines it must print, and a file
# it must not name (a host file that uses only kernel_host.h).
set(cases clean direct through_header upward_in_host flat_host)

set(clean_files "host/commands/tool.cpp:kernel/kernel_host.h,host/files/helpers.h" "host/files/helpers.h:kernel/kernel.h")
set(clean_fails FALSE)
set(clean_says "no test hook in the host")

set(direct_files "host/commands/tool.cpp:kernel/kernel_host.h" "host/codec/hooks.cpp:kernel/kernel.h,kernel/kernel_test.h")
set(direct_fails TRUE)
set(direct_says "host/codec/hooks.cpp includes kernel/kernel_test.h")

set(through_header_files
  "host/commands/tool.cpp:kernel/kernel_host.h"
  "host/files/helpers.h:kernel/kernel_test.h"
  "host/images/uses.cpp:host/files/helpers.h")
set(through_header_fails TRUE)
set(through_header_says
  "host/files/helpers.h includes kernel/kernel_test.h"
  "host/images/uses.cpp reaches kernel/kernel_test.h through its includes")

# In host/, a file format that reaches up to the commands, and a file beside the subfolders.
set(upward_in_host_files
  "host/commands/tool.cpp:kernel/kernel_host.h,host/images/reader.h"
  "host/images/reader.h:host/commands/words.h"
  "host/commands/words.h:")
set(upward_in_host_fails TRUE)
set(upward_in_host_says "upward edge in host/: host/images/reader.h includes host/commands/words.h")

set(flat_host_files "host/commands/tool.cpp:kernel/kernel_host.h" "host/loose.cpp:")
set(flat_host_fails TRUE)
set(flat_host_says "host/loose.cpp is outside host/'s subfolders")

set(problems "")
foreach(case ${cases})
  set(tree ${WORK_DIR}/${case})
  list(LENGTH problems before)
  file(REMOVE_RECURSE ${tree})
  foreach(entry ${kernel_files} ${${case}_files})
    string(REGEX REPLACE ":.*" "" path "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" targets "${entry}")
    string(REPLACE "," ";" targets "${targets}")
    set(text "")
    foreach(target ${targets})
      string(APPEND text "#include \"${target}\"\n")
    endforeach()
    file(WRITE ${tree}/${path} "${text}")
  endforeach()

  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SCRIPT}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(result EQUAL 0)
    set(failed FALSE)
  else()
    set(failed TRUE)
  endif()
  if(NOT failed STREQUAL ${case}_fails)
    list(APPEND problems "${case}: the check failed: ${failed}, expected ${${case}_fails}")
  endif()
  foreach(line ${${case}_says})
    string(FIND "${said}" "${line}" at)
    if(at LESS 0)
      list(APPEND problems "${case}: no \"${line}\"")
    endif()
  endforeach()
  string(FIND "${said}" "host/commands/tool.cpp" at)
  if(at GREATER_EQUAL 0)
    list(APPEND problems "${case}: names host/commands/tool.cpp, which uses only kernel_host.h")
  endif()
  list(LENGTH problems after)
  if(after GREATER before)
    message(STATUS "${case} printed:\n${said}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "include graph check:\n  ${listed}")
endif()
list(LENGTH cases count)
message(STATUS "include graph check: ${count} cases as expected")
