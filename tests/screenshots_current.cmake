# Draw the README's pictures afresh and compare them with the ones in doc/:
# a change to the screen that was not followed by `make screenshots` fails here.
set(out "${WORK}/screenshots")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}")
execute_process(COMMAND "${TOOL}" "${out}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scred_screenshot failed: ${status}")
endif()
foreach(picture screen.svg menu.svg)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${out}/${picture}" "${SOURCE}/doc/${picture}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "doc/${picture} is out of date: run `make screenshots`")
  endif()
endforeach()
