# Copies one shared library into a folder and makes it look for its
# dependencies in that folder only (cmake -DLIBRARY=... -DFOLDER=... -P).
file(COPY "${LIBRARY}" DESTINATION "${FOLDER}")
get_filename_component(name "${LIBRARY}" NAME)
file(RPATH_SET FILE "${FOLDER}/${name}" NEW_RPATH "$ORIGIN")
