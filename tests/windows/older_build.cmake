# Run by CPack after it staged the files of an installer, before it packs
# them: an older build of the same files, every one different from the
# current build's (a marker after its end, which leaves programs and DLLs
# loadable), so that an upgrade shows whether it replaced each of them; and
# one file more, a plugin in a folder of its own that the current build does
# not ship, so that an upgrade shows whether it removed it.
file(WRITE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/imageformats/qgif.dll" "a plugin the current build lacks\n")
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  file(APPEND "${file}" "older build ${CPACK_PACKAGE_VERSION}\n")
endforeach()
