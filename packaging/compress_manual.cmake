# CPack runs this between installing into its staging folder and packing it:
# Debian's manual pages are gzip'd at the highest level, without the file's
# name and time (gzip -9n), so that the same page always packs the same bytes.
file(GLOB_RECURSE pages
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man[1-9]/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
if(NOT pages)
  message(FATAL_ERROR "no manual page in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
