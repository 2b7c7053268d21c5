# The installer and the portable archive are named for what they are.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "velmarin-update-${CPACK_PACKAGE_VERSION}-win64-setup")
else()
  set(CPACK_PACKAGE_FILE_NAME "velmarin-update-${CPACK_PACKAGE_VERSION}-win64")
endif()

# The installer and the uninstaller inside it are signed as makensis makes
# them, when the environment gives a certificate (docs/windows-signing.md);
# the programs and DLLs were signed as they were installed for packing.
set(CPACK_VELMARIN_SIGNING "")
if(CPACK_GENERATOR STREQUAL "NSIS" AND NOT "$ENV{VELMARIN_SIGN_PKCS12}" STREQUAL "")
  set(sign "sh \"${CPACK_VELMARIN_SIGN_SCRIPT}\" \"%1\"")
  set(CPACK_VELMARIN_SIGNING "!finalize '${sign}' = 0\n!uninstfinalize '${sign}' = 0")
endif()
