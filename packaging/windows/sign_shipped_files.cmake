# The last step of the install that the installer and the zip are packed
# from: every program and DLL in it signed, when the build is given a
# certificate (VELMARIN_SIGN_PKCS12 and VELMARIN_SIGN_PASSWORD in the
# environment); without one the files stay unsigned, and this says so.
# velmarin_sign_script is set by the install code before this script.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if("$ENV{VELMARIN_SIGN_PKCS12}" STREQUAL "")
  message(NOTICE "Windows files not signed: no certificate given (VELMARIN_SIGN_PKCS12, VELMARIN_SIGN_PASSWORD)")
  return()
endif()
file(GLOB_RECURSE shipped "${root}/*.exe" "${root}/*.dll")
list(SORT shipped)
foreach(file IN LISTS shipped)
  execute_process(COMMAND sh "${velmarin_sign_script}" "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot sign ${file}")
  endif()
endforeach()
list(LENGTH shipped count)
message(NOTICE "Signed ${count} Windows programs and DLLs with $ENV{VELMARIN_SIGN_PKCS12}")
