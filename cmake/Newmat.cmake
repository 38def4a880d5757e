# Debian's libnewmat10-dev ships no CMake package.
find_path(NEWMAT_INCLUDE_DIR newmat/newmat.h REQUIRED)
find_library(NEWMAT_LIBRARY newmat REQUIRED)
add_library(newmat::newmat UNKNOWN IMPORTED)
set_target_properties(newmat::newmat PROPERTIES
  IMPORTED_LOCATION "${NEWMAT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${NEWMAT_INCLUDE_DIR}")
