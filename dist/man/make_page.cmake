# Writes one man page from its scdoc source, and its copy compressed as Debian keeps man pages
# (gzip -9n: no name, no time, so the same page gives the same bytes).
#   cmake -DSCDOC=scdoc -DSOURCE=page.1.scd -DPAGE=out/page.1 -P make_page.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${PAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${PAGE})
  message(FATAL_ERROR "scdoc could not read ${SOURCE}")
endif()
execute_process(COMMAND gzip -9n -c ${PAGE} OUTPUT_FILE ${PAGE}.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${PAGE}")
endif()
