# Strips the DLLs installed beside the programs and in the plugin folders.
file(GLOB_RECURSE dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
foreach(dll IN LISTS dlls)
  execute_process(COMMAND "${velmarin_strip}" --strip-unneeded "${dll}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${dll}")
  endif()
endforeach()
