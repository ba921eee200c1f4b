# Our build of the UnRAR library and the self-contained release folder.
# Neither is part of the default build: the first fetches Debian's source of
# the library (a minute or two), the second our lean builds of FFmpeg and
# ICU's data (some twenty minutes on two cores, once per machine: they are
# cached) and copies some 50 MB of libraries.
#
#   cmake --build build --target demo-unrar      our UnRAR build beside setup in the demo release
#   cmake --build build --target release-folder  build/release-folder, runs on a bare Debian 12
#   cmake --build build --target release-archive the folder and build/<title>-release.tar.xz of it
#   cmake --build build --target release-readme  the folder, and its table of libraries into README.md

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
option(RELEASE_SOUNDFONT_CUT "Ship the SoundFont cut to the presets and keys the release's tune plays" ON)
set(RELEASE_FOLDER_DIR ${PROJECT_BINARY_DIR}/release-folder)
set(release_soundfont_args)
set(release_soundfont_deps)
if(RELEASE_SOUNDFONT)
  set(release_soundfont_args --soundfont ${RELEASE_SOUNDFONT})
  if(RELEASE_SOUNDFONT_CUT AND TARGET soundfont_cut)
    list(APPEND release_soundfont_args --cut-soundfont $<TARGET_FILE:soundfont_cut>)
    set(release_soundfont_deps soundfont_cut)
  endif()
endif()

# The lean libraries shipped instead of Debian's (scripts/build-release-deps.sh),
# in the cache shared by every clone. FluidSynth joins the list where Debian's
# source of it can be fetched; Debian's library is shipped otherwise.
set(RELEASE_LEAN_LIBS ffmpeg icudata CACHE STRING
  "Lean builds the release folder ships instead of Debian's libraries (ffmpeg, icudata, fluidsynth)")
set(release_deps_script ${PROJECT_SOURCE_DIR}/scripts/build-release-deps.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${release_deps_script} ${PROJECT_SOURCE_DIR}/scripts/icu-data-keep.txt)
set(release_lib_args)
foreach(lib IN LISTS RELEASE_LEAN_LIBS)
  execute_process(COMMAND bash ${release_deps_script} --prefix ${lib}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND release_lib_args --lib ${prefix}/lib)
endforeach()
add_custom_target(release-deps
  COMMAND bash ${release_deps_script} ${RELEASE_LEAN_LIBS}
  COMMENT "Our lean builds of ${RELEASE_LEAN_LIBS} (cached; a stamp check when built)"
  USES_TERMINAL
  VERBATIM)

# The demo is one use of the packager's command (scripts/make-release.sh),
# on what this build made; the demo's sizes are held to its goals.
set(make_release bash ${PROJECT_SOURCE_DIR}/scripts/make-release.sh --no-build --build ${PROJECT_BINARY_DIR}
  --folder ${RELEASE_FOLDER_DIR} --out ${PROJECT_BINARY_DIR} --goal 60,22)
set(release_tools setup ini_value xz_store demo-release unrar-build ${release_soundfont_deps})
set(release_scripts ${PROJECT_SOURCE_DIR}/scripts/make-release.sh ${PROJECT_SOURCE_DIR}/scripts/make-release-folder.sh
  ${PROJECT_SOURCE_DIR}/scripts/release-files.sh ${PROJECT_SOURCE_DIR}/scripts/pack-release.sh
  ${PROJECT_SOURCE_DIR}/scripts/common.sh)
add_custom_target(release-folder
  COMMAND ${make_release} --no-archive ${DEMO_DIR}/install.ini
  DEPENDS ${release_tools} ${release_scripts}
  COMMENT "Assembling the self-contained release folder in ${RELEASE_FOLDER_DIR}"
  USES_TERMINAL
  VERBATIM)
add_dependencies(release-folder release-deps)
add_custom_target(release-archive
  COMMAND ${make_release} ${DEMO_DIR}/install.ini
  DEPENDS ${release_tools} ${release_scripts}
  COMMENT "Assembling the release folder and packing it into ${PROJECT_BINARY_DIR}/<title>-release.tar.xz"
  USES_TERMINAL
  VERBATIM)
add_dependencies(release-archive release-deps)
# The table of the folder's libraries, written into README.md.
add_custom_target(release-readme
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-release-folder.sh
    --setup $<TARGET_FILE:setup> --ini ${DEMO_DIR}/install.ini --ini-value $<TARGET_FILE:ini_value>
    --unrar ${UNRAR_BUILD_DIR} ${release_soundfont_args} ${release_lib_args}
    --table ${PROJECT_BINARY_DIR}/release-libraries.md --readme ${PROJECT_SOURCE_DIR}/README.md ${RELEASE_FOLDER_DIR}
  DEPENDS ${release_tools}
  COMMENT "Assembling the release folder and writing its table of libraries into README.md"
  USES_TERMINAL
  VERBATIM)
add_dependencies(release-readme release-deps)

