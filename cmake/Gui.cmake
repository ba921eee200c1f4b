# The Qt part: the controls, the windows and the setup program, and the demo
# release assembled beside them.
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)

file(GLOB CONTROLS_SOURCES CONFIGURE_DEPENDS src/controls/*.cpp src/controls/*.h)
add_library(installer_controls STATIC ${CONTROLS_SOURCES})
set_target_properties(installer_controls PROPERTIES AUTOMOC ON)
installer_include_surface(installer_controls controls)
target_link_libraries(installer_controls PUBLIC installer_platform installer_media Qt6::Widgets Qt6::Svg PkgConfig::FLUIDSYNTH)

# Everything of the program but its entry, so that the tests link the windows.
file(GLOB APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp src/app/*.h)
list(FILTER APP_SOURCES EXCLUDE REGEX "/ProgramEntry\\.cpp$")
add_library(setup_app STATIC ${APP_SOURCES})
set_target_properties(setup_app PROPERTIES AUTOMOC ON)
installer_include_surface(setup_app app)
target_link_libraries(setup_app PUBLIC installer_controls installer_archive)
set_property(SOURCE src/app/CommandLine.cpp APPEND PROPERTY COMPILE_DEFINITIONS SETUP_VERSION="${PROJECT_VERSION}")
file(GLOB RESOURCE_FILES CONFIGURE_DEPENDS resources/*.svg resources/glyphs/*.svg)
qt_add_resources(setup_app installer_resources
  PREFIX /
  BASE ${PROJECT_SOURCE_DIR}/resources
  FILES ${RESOURCE_FILES})

add_executable(setup src/app/ProgramEntry.cpp)
target_link_libraries(setup PRIVATE setup_app)

# --- The demo release -------------------------------------------------------
find_program(RAR_COMMAND rar)
find_program(FFMPEG_COMMAND ffmpeg)
add_executable(make_demo_tune demo/tools/make_tune.cpp)
target_include_directories(make_demo_tune PRIVATE demo/tools)

set(DEMO_DIR ${PROJECT_BINARY_DIR}/demo-release)
set(DEMO_WORK ${PROJECT_BINARY_DIR}/demo-work)
file(GLOB_RECURSE DEMO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/files/*)

add_custom_command(OUTPUT ${DEMO_WORK}/tune.mid
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_WORK}
  COMMAND make_demo_tune ${DEMO_WORK}/tune.mid
  DEPENDS make_demo_tune
  COMMENT "Writing the demo tune")

add_custom_command(OUTPUT ${DEMO_WORK}/outro.avi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_WORK}
  COMMAND bash ${PROJECT_SOURCE_DIR}/demo/tools/make_clip.sh ${FFMPEG_COMMAND} ${DEMO_WORK}/outro.avi
  DEPENDS ${PROJECT_SOURCE_DIR}/demo/tools/make_clip.sh
  COMMENT "Rendering the demo clip")

# rar stores the names relative to demo/files; -ma5 RAR5, -m5 best compression.
add_custom_command(OUTPUT ${DEMO_WORK}/aurora.rar
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_WORK}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${DEMO_WORK}/aurora.rar
  COMMAND ${RAR_COMMAND} a -ma5 -m5 -r -idq -- ${DEMO_WORK}/aurora.rar .
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/demo/files
  DEPENDS ${DEMO_FILES}
  COMMENT "Packing the demo archive")

set(DEMO_TEXTS install.ini release.nfo file_id.diz)
set(DEMO_OUTPUTS)
foreach(f IN LISTS DEMO_TEXTS)
  add_custom_command(OUTPUT ${DEMO_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/demo/${f} ${DEMO_DIR}/${f}
    DEPENDS ${PROJECT_SOURCE_DIR}/demo/${f})
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/${f})
endforeach()
foreach(f tune.mid outro.avi aurora.rar)
  add_custom_command(OUTPUT ${DEMO_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_WORK}/${f} ${DEMO_DIR}/${f}
    DEPENDS ${DEMO_WORK}/${f})
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${DEMO_DIR}/setup
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:setup> ${DEMO_DIR}/setup
  DEPENDS setup)
list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/setup)

if(RAR_COMMAND AND FFMPEG_COMMAND)
  # Some ten seconds of work, most of it the clip's encoder: part of the
  # default build.
  add_custom_target(demo-release ALL DEPENDS ${DEMO_OUTPUTS})
else()
  add_custom_target(demo-release
    COMMAND ${CMAKE_COMMAND} -E echo "demo-release needs rar and ffmpeg (bash scripts/install-deps.sh)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()

if(BUILD_TESTING)
  enable_testing()
  # The main window as a screen reader sees it, over the accessibility bus.
  add_test(NAME app.Accessibility
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/accessibility.sh ${DEMO_DIR})
  set_tests_properties(app.Accessibility PROPERTIES LABELS gui TIMEOUT 120)
endif()

# --- The animation control's clips: FFmpeg's libraries ----------------------
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_link_libraries(installer_controls PUBLIC PkgConfig::FFMPEG)

# --- The dialogs shown on the demo release: screenshots, screen reader check -
add_executable(dialog_tour demo/tools/DialogTour.cpp)
target_link_libraries(dialog_tour PRIVATE setup_app)
if(BUILD_TESTING)
  add_test(NAME app.DialogsAccessibility
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/dialogs_accessibility.sh $<TARGET_FILE:dialog_tour> ${DEMO_DIR})
  set_tests_properties(app.DialogsAccessibility PROPERTIES LABELS gui TIMEOUT 120)
  # A volume set split over two folders, installed through the next-volume
  # prompt as a screen reader user would.
  if(RAR_COMMAND)
    add_test(NAME app.VolumePromptAccessibility
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/volume_prompt_accessibility.sh ${DEMO_DIR}
              ${PROJECT_SOURCE_DIR}/demo/files)
    set_tests_properties(app.VolumePromptAccessibility PROPERTIES LABELS gui TIMEOUT 180 RESOURCE_LOCK xvfb)
  endif()
  # One screen reader check at a time: they share the machine's session services.
  set_tests_properties(app.Accessibility app.DialogsAccessibility PROPERTIES RESOURCE_LOCK xvfb)
endif()

include(cmake/Release.cmake)
