# add_program(NAME DRIVER RECOGNIZER): the program NAME from NAME.cpp, with the harness driver it
# was built with (harness_v11, harness_v10 or harness_reduced) and its one recognizer, which brings
# the harness core. The one list of the programs: the global property HB_PROGRAMS, in the order
# of the calls, which the install, the tests and (through BUILD/programs/programs.txt) the scripts
# read.
function(add_program name driver recognizer)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${driver} ${recognizer})
  set_property(GLOBAL APPEND PROPERTY HB_PROGRAMS ${name})
endfunction()

# check_harness_links(DIR): every executable under DIR names the harness once: at most one driver
# (harness_v11, harness_v10 or harness_reduced) and no harness library twice. The recognizers
# bring the core themselves, so a link line that repeats the harness around them is a mistake.
function(check_harness_links dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL EXECUTABLE OR NOT libs)
      continue()
    endif()
    set(harness_libs ${libs})
    list(FILTER harness_libs INCLUDE REGEX "^harness_")
    set(drivers ${harness_libs})
    list(FILTER drivers INCLUDE REGEX "^harness_(v11|v10|reduced)$")
    set(distinct ${harness_libs})
    list(REMOVE_DUPLICATES distinct)
    list(LENGTH drivers num_drivers)
    list(LENGTH harness_libs num_named)
    list(LENGTH distinct num_distinct)
    if(num_drivers GREATER 1 OR NOT num_named EQUAL num_distinct)
      message(FATAL_ERROR "${target} names the harness more than once: ${harness_libs}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    check_harness_links(${subdir})
  endforeach()
endfunction()
