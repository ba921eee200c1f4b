# Our build of the UnRAR library and the self-contained release folder.
# Neither is part of the default build: the first fetches Debian's source of
# the library (a minute or two), the second copies some 100 MB of libraries.
#
#   cmake --build build --target demo-unrar      our UnRAR build beside setup in the demo release
#   cmake --build build --target release-folder  build/release-folder, runs on a bare Debian 12

set(UNRAR_BUILD_DIR ${PROJECT_BINARY_DIR}/unrar-build)
add_custom_command(OUTPUT ${UNRAR_BUILD_DIR}/libunrar.so ${UNRAR_BUILD_DIR}/libunrar-license.txt
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-unrar.sh ${UNRAR_BUILD_DIR} ${PROJECT_BINARY_DIR}/unrar-src
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-unrar.sh
  COMMENT "Building the UnRAR library from Debian's source, next header read once"
  USES_TERMINAL)
add_custom_target(unrar-build DEPENDS ${UNRAR_BUILD_DIR}/libunrar.so)

# Beside setup the binding finds it first; without it the system's library
# is used as before.
add_custom_target(demo-unrar
  COMMAND ${CMAKE_COMMAND} -E copy ${UNRAR_BUILD_DIR}/libunrar.so ${UNRAR_BUILD_DIR}/libunrar-license.txt ${DEMO_DIR}
  DEPENDS unrar-build demo-release
  COMMENT "Putting our UnRAR build beside setup in the demo release")

set(RELEASE_SOUNDFONT /usr/share/sounds/sf2/TimGM6mb.sf2 CACHE FILEPATH
  "General MIDI SoundFont put beside setup in the release folder (empty: none, the system's is used)")
set(RELEASE_FOLDER_DIR ${PROJECT_BINARY_DIR}/release-folder)
set(release_soundfont_args)
if(RELEASE_SOUNDFONT)
  set(release_soundfont_args --soundfont ${RELEASE_SOUNDFONT})
endif()
add_custom_target(release-folder
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-release-folder.sh
    --setup $<TARGET_FILE:setup> --ini ${DEMO_DIR}/install.ini --unrar ${UNRAR_BUILD_DIR}
    ${release_soundfont_args} ${RELEASE_FOLDER_DIR}
  DEPENDS setup demo-release unrar-build ${PROJECT_SOURCE_DIR}/scripts/make-release-folder.sh
  COMMENT "Assembling the self-contained release folder in ${RELEASE_FOLDER_DIR}"
  USES_TERMINAL
  VERBATIM)
