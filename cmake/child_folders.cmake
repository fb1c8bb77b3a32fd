# add_child_folders([EXCEPT NAME ...]): add_subdirectory for every folder below the
# current one that has a CMakeLists.txt, in name order; so that bench/, fuzz/ and
# tests/ take a new folder without a list to edit.
function(add_child_folders)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCEPT")
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(name ${child} NAME)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt AND NOT name IN_LIST arg_EXCEPT)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
