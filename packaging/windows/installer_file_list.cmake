# Run by makensis while it builds the installer (cmake -P, with STAGED the
# folder CPack staged the files in, OUT the header to write and RECORD the
# install's own list to write): the files and folders the installer carries,
# as NSIS macros that apply a macro to each, so that the install can put each
# file in place and take it back; and the same files as the list each install
# leaves in its folder (installed-files.txt), by which the next install knows
# which files of it the new version no longer ships.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGED}" "${STAGED}/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${STAGED}" "${STAGED}/*")
set(folders)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${STAGED}/${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
list(SORT files)
list(SORT folders)
set(deepest_first ${folders})
list(REVERSE deepest_first)
function(nsis_macro name items)
  set(text "!macro ${name} _EACH\n")
  foreach(item IN LISTS items)
    string(REPLACE "/" "\\" item "${item}")
    string(APPEND text "  !insertmacro \${_EACH} \"${item}\"\n")
  endforeach()
  string(APPEND text "!macroend\n")
  set(body "${body}${text}" PARENT_SCOPE)
endfunction()
set(body "; Made by installer_file_list.cmake from ${STAGED}\n")
nsis_macro(VELMARIN_EACH_FILE "${files}")
nsis_macro(VELMARIN_EACH_FOLDER "${folders}")
nsis_macro(VELMARIN_EACH_FOLDER_DEEPEST_FIRST "${deepest_first}")
file(WRITE "${OUT}" "${body}")

# One name a line, as the install folder holds them, Windows line ends. The
# installer reads it as plain ASCII: a shipped name outside it is refused here.
set(record "; The files this install of Velmarin Update put into its folder. The next install\r\n; removes those it does not ship itself; nothing else here is ever removed.\r\n")
foreach(item IN LISTS files ITEMS Uninstall.exe installed-files.txt)
  if(NOT item MATCHES "^[A-Za-z0-9_+.,() /-]+$")
    message(FATAL_ERROR "a shipped file's name the installer's list cannot hold: ${item}")
  endif()
  string(REPLACE "/" "\\" item "${item}")
  string(APPEND record "${item}\r\n")
endforeach()
file(WRITE "${RECORD}" "${record}")
