# FindArgon2 - libargon2 (Debian: libargon2-dev) as the imported target
# Argon2::Argon2. Users that only need the header's types (the extension
# table's Argon2 rows) take its include directory and link nothing.
find_path(Argon2_INCLUDE_DIR argon2.h)
find_library(Argon2_LIBRARY NAMES argon2)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Argon2 REQUIRED_VARS Argon2_LIBRARY Argon2_INCLUDE_DIR)

if(Argon2_FOUND AND NOT TARGET Argon2::Argon2)
  add_library(Argon2::Argon2 UNKNOWN IMPORTED)
  set_target_properties(Argon2::Argon2 PROPERTIES
    IMPORTED_LOCATION "${Argon2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Argon2_INCLUDE_DIR}")
endif()
mark_as_advanced(Argon2_INCLUDE_DIR Argon2_LIBRARY)
