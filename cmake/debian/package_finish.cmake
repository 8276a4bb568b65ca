# Run by cpack on the staged files, before it packs them: the changelog, in
# Debian's form and compressed, and the programs without the compiler's
# notes (.comment, .note), as a Debian build strips them.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(PROJECT_VERSION ${CPACK_KESTREL_VERSION})
set(docs "${staged}/${CPACK_KESTREL_DOCDIR}")
configure_file(${CPACK_KESTREL_CHANGELOG} "${docs}/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${docs}/changelog" COMMAND_ERROR_IS_FATAL ANY)
foreach(program ${CPACK_KESTREL_PROGRAMS})
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note "${staged}/${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
