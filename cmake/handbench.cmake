# add_program(NAME DRIVER RECOGNIZER): the program NAME from NAME.cpp, with the harness driver it
# was built with (harness_v11, harness_v10 or harness_reduced) and its one recognizer, which brings
# the harness core.
function(add_program name driver recognizer)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${driver} ${recognizer})
endfunction()
