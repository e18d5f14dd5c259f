# Read by cpack: the board package depends on what scripts/make-package found that its binaries link, and on
# what its programs need by name.
if(NOT DEFINED ORVIK_LINKED_DEPENDS)
  message(FATAL_ERROR "scripts/make-package makes the packages")
endif()
set(CPACK_DEBIAN_BOARD_PACKAGE_DEPENDS "${ORVIK_LINKED_DEPENDS}, ${CPACK_ORVIK_NAMED_DEPENDS}")
