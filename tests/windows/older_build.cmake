# Run by CPack after it staged the files of an installer, before it packs
# them: an older build of the same files, every one different from the
# current build's (a marker after its end, which leaves programs and DLLs
# loadable), so that an upgrade shows whether it replaced each of them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  file(APPEND "${file}" "older build ${CPACK_PACKAGE_VERSION}\n")
endforeach()
