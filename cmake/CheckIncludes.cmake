# Fails when a quoted include climbs out of its folder ("../x.h"): such a
# path reaches around the layers' include surfaces, which decide what each
# library may use. Run with -DROOT=<source folder>.
if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludes: ROOT is not set")
endif()
set(found "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/demo/*.h ${ROOT}/demo/*.cpp)
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\.[/\\\\]")
  foreach(line ${lines})
    file(RELATIVE_PATH shown ${ROOT} ${source})
    string(STRIP "${line}" line)
    string(APPEND found "  ${shown}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "An include climbs out of its folder; name the header by its layer instead:\n${found}")
endif()
