# Checks the run-time search paths of the ELF programs and libraries under a folder:
#   cmake -DREADELF=<readelf> -DDIR=<build folder or install prefix> -P scripts/check_runpath.cmake
# Each RUNPATH or RPATH element must be an absolute folder or start with $ORIGIN. An empty
# element (a trailing ':' included) means the current folder and any other relative one is
# taken from it too: a program started elsewhere would look for its libraries, the C
# library among them, in whatever folder it is run from, and load one planted there.
cmake_minimum_required(VERSION 3.20)
if(NOT READELF OR NOT DIR)
  message(FATAL_ERROR "usage: cmake -DREADELF=<readelf> -DDIR=<folder> -P check_runpath.cmake")
endif()

file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${DIR}/*")
set(checked 0)
set(failures 0)
foreach(file ${candidates})
  # The compiler probes of the configure step are not part of the build.
  if(file MATCHES "/CMakeFiles/" OR IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.(o|a|obj|cpp|h|txt|cmake|make|log)$")
    continue()
  endif()
  # Programs and shared objects only: an ELF header whose type (bytes 16 and 17, in the
  # byte order that byte 5 gives: 1 little-endian, 2 big-endian) is 2 or 3; object files
  # have no search path.
  file(READ "${file}" header LIMIT 18 HEX)
  if(NOT header MATCHES "^7f454c46..01.*0[23]00$" AND NOT header MATCHES "^7f454c46..02.*000[23]$")
    continue()
  endif()
  execute_process(COMMAND "${READELF}" -d -W "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status
                  ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${READELF} failed on ${file}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCHALL "Library (runpath|rpath): \\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry ${entries})
    string(REGEX REPLACE "^Library (runpath|rpath): \\[(.*)\\]$" "\\2" path "${entry}")
    if(path STREQUAL "" OR path MATCHES "^:|::|:$")
      message(SEND_ERROR "${file}: search path [${path}] has an empty element (the current folder)")
      math(EXPR failures "${failures} + 1")
    endif()
    string(REPLACE ":" ";" elements "${path}")
    foreach(element ${elements})
      if(NOT element MATCHES "^/" AND NOT element MATCHES "^\\$(ORIGIN|{ORIGIN})(/|$)")
        message(SEND_ERROR "${file}: search path [${path}] has the relative element '${element}'")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no ELF program or library found under ${DIR}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} unsafe search path element(s) in ${checked} ELF file(s) under ${DIR}")
endif()
message(STATUS "search paths of ${checked} ELF file(s) under ${DIR}: absolute or from $ORIGIN")
