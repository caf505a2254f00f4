# Draws the bitmaps and icon afresh and compares them with resources/.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "draw_bitmaps failed: ${status}")
endif()
foreach(name toolbar.bmp dontbmp.bmp tribmp.bmp spotbmp.bmp kestrova.ico)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${RESOURCES}/${name}
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "resources/${name} differs from what tools/draw_bitmaps draws: rerun it")
  endif()
endforeach()
