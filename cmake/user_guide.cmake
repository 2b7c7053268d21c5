# The user guide as local HTML pages (index.html from README.md, news.html
# from NEWS.md, one page for each page of docs/, the pictures beside them and
# docs/images/ under images/), made at build time by
# packaging/user_guide_html.py with Debian's python3-markdown. Debian's own
# python is named: the one first on a developer's PATH may lack the module.
function(velmarin_user_guide target out_dir)
  find_program(VELMARIN_DOC_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT VELMARIN_DOC_PYTHON)
    message(FATAL_ERROR "/usr/bin/python3 is missing: scripts/bootstrap installs it")
  endif()
  execute_process(COMMAND ${VELMARIN_DOC_PYTHON} -c "import markdown" RESULT_VARIABLE missing
                  OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "python3-markdown is missing: scripts/bootstrap installs it")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png
       ${PROJECT_SOURCE_DIR}/docs/images/*)
  set(script ${PROJECT_SOURCE_DIR}/packaging/user_guide_html.py)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.made)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${out_dir}
                     COMMAND ${VELMARIN_DOC_PYTHON} ${script} ${PROJECT_SOURCE_DIR} ${out_dir}
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${script} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md ${sources}
                     COMMENT "Making the user guide")
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
