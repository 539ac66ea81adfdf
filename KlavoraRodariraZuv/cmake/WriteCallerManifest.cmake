# Writes the trusted-callers manifest of a build (an installation prefix): the SHA-256 of the
# helper, the main application and, when present, the agent sidecar.
#   cmake -DPREFIX=<prefix> -DOUTPUT=<file> -P WriteCallerManifest.cmake
set(entries)
foreach(pair "helper=bin/KlavoraRodariraZuv" "host=bin/Klavora" "sidecar=share/klavora/sidecar/klavora-sidecar")
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 role)
  list(GET parts 1 path)
  if(EXISTS "${PREFIX}/${path}")
    file(SHA256 "${PREFIX}/${path}" digest)
    list(APPEND entries "    {\"role\": \"${role}\", \"path\": \"${path}\", \"sha256\": \"${digest}\"}")
  endif()
endforeach()
string(JOIN ",\n" body ${entries})
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUTPUT}.tmp" "{\n  \"version\": 1,\n  \"programs\": [\n${body}\n  ]\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
