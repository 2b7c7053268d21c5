# The installer and the portable archive are named for what they are.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "velmarin-update-${CPACK_PACKAGE_VERSION}-win64-setup")
else()
  set(CPACK_PACKAGE_FILE_NAME "velmarin-update-${CPACK_PACKAGE_VERSION}-win64")
endif()
