# Copies SRC to DST unless DST exists: a file beside the program that the user may have
# changed (the window presets in filters.ini) is not overwritten by a rebuild.
if(NOT EXISTS "${DST}")
  configure_file("${SRC}" "${DST}" COPYONLY)
endif()
