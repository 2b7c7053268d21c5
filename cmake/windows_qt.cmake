# The window on Windows needs Qt 6 built for mingw-w64, which Debian does not
# carry: scripts/build-qt-windows builds it from Debian's own Qt sources into a
# per-machine cache. Without it the Windows build leaves the window out.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(velmarin_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(velmarin_cache "$ENV{HOME}/.cache")
endif()
set(VELMARIN_WINDOWS_QT "${velmarin_cache}/velmarin-update/qt-6.4.2-mingw" CACHE PATH
    "Qt 6 built for mingw-w64 (scripts/build-qt-windows)")
if(EXISTS "${VELMARIN_WINDOWS_QT}/velmarin-stamp")
  # Found inside the cross build's root; the host tools (moc, uic, rcc) are
  # Debian's own of the same version.
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELMARIN_WINDOWS_QT}")
  list(APPEND CMAKE_PREFIX_PATH "${VELMARIN_WINDOWS_QT}")
  set(QT_HOST_PATH "/usr" CACHE PATH "Host Qt for the cross build's tools")
  set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake" CACHE PATH "Host Qt's CMake files")
elseif(VELMARIN_REQUIRE_WINDOWS_UI)
  message(FATAL_ERROR "No Qt for Windows at ${VELMARIN_WINDOWS_QT} (scripts/build-qt-windows builds it)")
else()
  message(STATUS "No Qt for Windows at ${VELMARIN_WINDOWS_QT}: the window is left out "
                 "(scripts/build-qt-windows builds that Qt)")
  set(VELMARIN_BUILD_UI OFF)
endif()
