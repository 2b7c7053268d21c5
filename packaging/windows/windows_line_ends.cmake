# The licence texts end their lines as Windows' own editors expect (CR LF).
file(GLOB_RECURSE texts "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/licenses/*")
foreach(text IN LISTS texts)
  file(READ "${text}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${text}" "${content}")
endforeach()
