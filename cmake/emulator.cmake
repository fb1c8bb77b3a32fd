# jbig_emulator_words(OUT): the cross build's emulator (CMAKE_CROSSCOMPILING_EMULATOR),
# its program as an absolute path (found on PATH), for the tests that start the build's
# programs themselves; empty in a build whose programs run as they are.
function(jbig_emulator_words out)
  set(words ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(words)
    list(GET words 0 program)
    if(NOT IS_ABSOLUTE "${program}")
      find_program(JBIG_EMULATOR_PROGRAM_${program} ${program} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
      list(REMOVE_AT words 0)
      list(INSERT words 0 ${JBIG_EMULATOR_PROGRAM_${program}})
    endif()
  endif()
  set(${out} ${words} PARENT_SCOPE)
endfunction()
