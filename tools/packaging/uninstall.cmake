# uninstall.cmake - removes every file and link an install listed in its
# manifest (cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake),
# with DESTDIR applied as the install applied it. Folders are left, since
# other packages may share them.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no ${MANIFEST}: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Not there: ${path}")
  endif()
endforeach()
