# The program's version as it writes it itself ("1.10.07.48", in the Info
# dialog, reports and --version), read from src/program/program_version.h:
# Windows shows it wherever a string may stand (the files' ProductVersion and
# FileVersion strings, the installer's, Add/Remove Programs). It must be the
# project's version, number for number.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/program/program_version.h" velmarin_version_line
     REGEX "kProgramVersion = \"[0-9.]+\"")
string(REGEX REPLACE ".*kProgramVersion = \"([0-9.]+)\".*" "\\1" VELMARIN_DISPLAY_VERSION "${velmarin_version_line}")
string(REPLACE "." ";" velmarin_version_parts "${VELMARIN_DISPLAY_VERSION}")
set(velmarin_version_numbers)
foreach(part IN LISTS velmarin_version_parts)
  math(EXPR part "${part}")
  list(APPEND velmarin_version_numbers ${part})
endforeach()
list(JOIN velmarin_version_numbers "." velmarin_version_numbers)
if(NOT velmarin_version_numbers STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "src/program/program_version.h says ${VELMARIN_DISPLAY_VERSION}, "
                      "the project's version is ${PROJECT_VERSION}")
endif()
