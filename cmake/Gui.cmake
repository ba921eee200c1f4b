# The Qt part: the controls, the windows and the setup program, and the demo
# release assembled beside them. On Windows Qt is our static build
# (scripts/build-windows-deps.sh), without its SVG and test modules: the
# pictures are PNG renderings of the SVG files, the tune and the clip go
# through the system (src/media), and the Qt suites stay on Linux.
if(WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
else()
  find_package(Qt6 REQUIRED COMPONENTS Widgets Svg Test)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
endif()

file(GLOB CONTROLS_SOURCES CONFIGURE_DEPENDS src/controls/*.cpp src/controls/*.h)
keep_native_sources(CONTROLS_SOURCES)
# The pictures: drawn from SVG where Qt has its SVG module, else from PNG.
if(TARGET Qt6::Svg)
  list(FILTER CONTROLS_SOURCES EXCLUDE REGEX "/IconSourceRaster\\.cpp$")
else()
  list(FILTER CONTROLS_SOURCES EXCLUDE REGEX "/IconSourceSvg\\.cpp$")
endif()
add_library(installer_controls STATIC ${CONTROLS_SOURCES})
set_target_properties(installer_controls PROPERTIES AUTOMOC ON)
installer_include_surface(installer_controls controls)
target_link_libraries(installer_controls PUBLIC installer_platform installer_media Qt6::Widgets)
if(WIN32)
  # The Win32 parts of the controls reach the media layer's Windows engines.
else()
  target_link_libraries(installer_controls PUBLIC Qt6::Svg PkgConfig::FLUIDSYNTH PkgConfig::FFMPEG)
endif()

# Everything of the program but its entry, so that the tests link the windows.
file(GLOB APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp src/app/*.h)
keep_native_sources(APP_SOURCES)
list(FILTER APP_SOURCES EXCLUDE REGEX "/ProgramEntry\\.cpp$")
add_library(setup_app STATIC ${APP_SOURCES})
set_target_properties(setup_app PROPERTIES AUTOMOC ON)
installer_include_surface(setup_app app)
target_link_libraries(setup_app PUBLIC installer_controls installer_core)
if(WIN32)
  # The taskbar button's progress (ITaskbarList3).
  target_link_libraries(setup_app PRIVATE ole32 uuid)
endif()
set_property(SOURCE src/app/ProgramEntry.cpp APPEND PROPERTY COMPILE_DEFINITIONS SETUP_VERSION="${PROJECT_VERSION}")
file(GLOB RESOURCE_FILES CONFIGURE_DEPENDS resources/*.svg resources/glyphs/*.svg)
if(TARGET Qt6::Svg)
  qt_add_resources(setup_app installer_resources
    PREFIX /
    BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${RESOURCE_FILES})
else()
  # Each picture rendered once, here, at twice its own size and glyphs at
  # 128 pixels, so that the program only ever scales them down. A glyph's
  # "currentColor" comes out black: the program uses its shape and tints it.
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(PNG_FILES)
  foreach(svg IN LISTS RESOURCE_FILES)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/resources ${svg})
    string(REGEX REPLACE "\\.svg$" ".png" png ${PROJECT_BINARY_DIR}/pictures/${name})
    if(name MATCHES "^glyphs/")
      set(size --width 128 --height 128)
    else()
      set(size --zoom 2)
    endif()
    get_filename_component(folder ${png} DIRECTORY)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${RSVG_CONVERT} ${size} --keep-aspect-ratio --format png --output ${png} ${svg}
      DEPENDS ${svg}
      VERBATIM)
    list(APPEND PNG_FILES ${png})
  endforeach()
  qt_add_resources(setup_app installer_resources
    PREFIX /
    BASE ${PROJECT_BINARY_DIR}/pictures
    FILES ${PNG_FILES})
endif()

add_executable(setup src/app/ProgramEntry.cpp)
target_link_libraries(setup PRIVATE setup_app)
if(WIN32)
  # A windowed program (no console of its own), with Qt's Windows platform
  # and, for the release check, its offscreen one linked in; Qt's other
  # plug-ins are not needed.
  set_target_properties(setup PROPERTIES WIN32_EXECUTABLE ON)
  # Stripped: the release carries no symbols.
  target_link_options(setup PRIVATE -s)
  qt_import_plugins(setup
    INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin
    EXCLUDE_BY_TYPE imageformats styles)
endif()

# --- The demo release -------------------------------------------------------
# On Windows it is the release: build-win/release, with unrar.dll.
find_program(RAR_COMMAND rar)
find_program(FFMPEG_COMMAND ffmpeg)
if(CMAKE_CROSSCOMPILING)
  # The tune's generator runs on this machine: built by its own compiler.
  find_program(HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(MAKE_DEMO_TUNE ${PROJECT_BINARY_DIR}/host/make_demo_tune)
  add_custom_command(OUTPUT ${MAKE_DEMO_TUNE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
    COMMAND ${HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR}/demo/tools
            ${PROJECT_SOURCE_DIR}/demo/tools/make_tune.cpp -o ${MAKE_DEMO_TUNE}
    DEPENDS ${PROJECT_SOURCE_DIR}/demo/tools/make_tune.cpp ${PROJECT_SOURCE_DIR}/demo/tools/Smf.h
    VERBATIM)
else()
  add_executable(make_demo_tune demo/tools/make_tune.cpp)
  target_include_directories(make_demo_tune PRIVATE demo/tools)
  set(MAKE_DEMO_TUNE make_demo_tune)
endif()

if(WIN32)
  set(DEMO_DIR ${PROJECT_BINARY_DIR}/release)
else()
  set(DEMO_DIR ${PROJECT_BINARY_DIR}/demo-release)
endif()
set(DEMO_WORK ${PROJECT_BINARY_DIR}/demo-work)
file(GLOB_RECURSE DEMO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/files/*)

add_custom_command(OUTPUT ${DEMO_WORK}/tune.mid
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_WORK}
  COMMAND ${MAKE_DEMO_TUNE} ${DEMO_WORK}/tune.mid
  DEPENDS ${MAKE_DEMO_TUNE}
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
set(SETUP_NAME setup${CMAKE_EXECUTABLE_SUFFIX})
add_custom_command(OUTPUT ${DEMO_DIR}/${SETUP_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:setup> ${DEMO_DIR}/${SETUP_NAME}
  DEPENDS setup)
list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/${SETUP_NAME})
if(WIN32)
  # The UnRAR library beside the program, with its licence.
  set(INSTALLER_UNRAR_DLL "" CACHE FILEPATH "unrar.dll for the Windows release (scripts/build-windows-deps.sh)")
  if(NOT EXISTS "${INSTALLER_UNRAR_DLL}")
    message(FATAL_ERROR "The Windows release needs -DINSTALLER_UNRAR_DLL=<unrar.dll>")
  endif()
  get_filename_component(unrar_folder ${INSTALLER_UNRAR_DLL} DIRECTORY)
  add_custom_command(OUTPUT ${DEMO_DIR}/unrar.dll ${DEMO_DIR}/unrar-license.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${INSTALLER_UNRAR_DLL} ${DEMO_DIR}/unrar.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${unrar_folder}/license.txt ${DEMO_DIR}/unrar-license.txt
    DEPENDS ${INSTALLER_UNRAR_DLL} ${unrar_folder}/license.txt)
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/unrar.dll ${DEMO_DIR}/unrar-license.txt)
  # Qt is linked in under the LGPL 3: its texts and where the source and the
  # means to relink are go with the program.
  file(WRITE ${PROJECT_BINARY_DIR}/qt-notice.txt
    "setup.exe contains the Qt toolkit, version ${Qt6_VERSION} (Core, Gui, Widgets and the Windows platform\r\n"
    "plug-in), linked statically, used under the GNU Lesser General Public License version 3\r\n"
    "(qt-license-lgpl-3.txt, which builds on qt-license-gpl-3.txt).\r\n\r\n"
    "Qt's source is Debian's qt6-base source package, version 6.4.2+dfsg-10, unchanged\r\n"
    "(apt-get source qt6-base=6.4.2+dfsg-10). The installer's source and build scripts, with which\r\n"
    "setup.exe can be linked again with a modified Qt, are in the installer's repository; its\r\n"
    "README says how (Windows, Qt's licence).\r\n")
  foreach(pair "LGPL-3:qt-license-lgpl-3.txt" "GPL-3:qt-license-gpl-3.txt")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 text)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${DEMO_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/${text} ${DEMO_DIR}/${name}
      DEPENDS /usr/share/common-licenses/${text})
    list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/${name})
  endforeach()
  add_custom_command(OUTPUT ${DEMO_DIR}/qt-notice.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/qt-notice.txt ${DEMO_DIR}/qt-notice.txt
    DEPENDS ${PROJECT_BINARY_DIR}/qt-notice.txt)
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/qt-notice.txt)
  # What else setup.exe contains, with the terms each asks to travel with it:
  # Qt's bundled libraries (zlib, PCRE2, libpng, FreeType, HarfBuzz, ...),
  # the MinGW-w64 runtime with winpthreads, and GCC's C++ runtime. Debian's
  # copyright files of the very packages they were built from say it all.
  set(third_party_sources
    "Qt 6 and the libraries it bundles (Debian's qt6-base)=/usr/share/doc/libqt6core6/copyright"
    "The MinGW-w64 runtime and winpthreads (Debian's mingw-w64)=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "GCC's runtime: libstdc++ and libgcc (Debian's gcc-mingw-w64)=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")
  set(third_party_files)
  foreach(source ${third_party_sources})
    string(REGEX REPLACE "^.*=" "" file "${source}")
    list(APPEND third_party_files ${file})
  endforeach()
  string(REPLACE ";" "|" third_party_sources "${third_party_sources}")
  add_custom_command(OUTPUT ${DEMO_DIR}/third-party-copyright.txt
    COMMAND ${CMAKE_COMMAND} -DOUT=${DEMO_DIR}/third-party-copyright.txt
            "-DSOURCES=${third_party_sources}" -P ${PROJECT_SOURCE_DIR}/cmake/JoinNotices.cmake
    DEPENDS ${third_party_files} ${PROJECT_SOURCE_DIR}/cmake/JoinNotices.cmake
    VERBATIM)
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/third-party-copyright.txt)
endif()

if(RAR_COMMAND AND FFMPEG_COMMAND)
  # Some ten seconds of work, most of it the clip's encoder: part of the
  # default build.
  add_custom_target(demo-release ALL DEPENDS ${DEMO_OUTPUTS})
else()
  add_custom_target(demo-release
    COMMAND ${CMAKE_COMMAND} -E echo "demo-release needs rar and ffmpeg (bash scripts/install-deps.sh)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()

if(WIN32)
  # The release as a zip, beside its folder.
  set(RELEASE_ZIP ${PROJECT_BINARY_DIR}/release.zip)
  add_custom_command(OUTPUT ${RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${RELEASE_ZIP} --format=zip .
    WORKING_DIRECTORY ${DEMO_DIR}
    DEPENDS ${DEMO_OUTPUTS}
    COMMENT "Zipping the Windows release")
  add_custom_target(release-zip ALL DEPENDS ${RELEASE_ZIP})
  if(BUILD_TESTING)
    enable_testing()
    # setup.exe under Wine (the test command runs ctest on Xvfb): it installs
    # the release by itself and the files must equal demo/files; its
    # picture is the main window's screenshot. A faulty install.ini gives the
    # boxes the Linux build gives (the same script checks both).
    add_test(NAME setup.SelfCheckUnderWine
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/self_check.sh ${DEMO_DIR}
              ${PROJECT_SOURCE_DIR}/demo/files ${PROJECT_BINARY_DIR}/main-window-windows.png)
    add_test(NAME setup.FaultyInstallIniUnderWine
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/faulty_ini.sh ${DEMO_DIR} wine)
    # Its modes without a window on names the ANSI code page lacks, with
    # install.ini in UTF-16 and Windows-1252 and a destination under ~\.
    add_test(NAME setup.CommandLineUnderWine
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/wine_command_line.sh ${DEMO_DIR} ${PROJECT_SOURCE_DIR}/demo/files)
    set_tests_properties(setup.SelfCheckUnderWine setup.FaultyInstallIniUnderWine setup.CommandLineUnderWine PROPERTIES
      LABELS gui TIMEOUT 420 RESOURCE_LOCK wine_setup)
    # Seven runs of setup.exe under Wine, two of them whole release checks.
    set_tests_properties(setup.CommandLineUnderWine PROPERTIES TIMEOUT 1200)
  endif()
  return()
endif()

if(BUILD_TESTING)
  enable_testing()
  # The main window as a screen reader sees it, over the accessibility bus.
  add_test(NAME app.Accessibility
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/accessibility.sh ${DEMO_DIR})
  set_tests_properties(app.Accessibility PROPERTIES LABELS gui TIMEOUT 120)
  # The boxes of a faulty install.ini, as the Windows build is checked for
  # them under Wine.
  add_test(NAME cli.FaultyInstallIniBoxes
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/faulty_ini.sh ${DEMO_DIR} env QT_QPA_PLATFORM=offscreen)
  set_tests_properties(cli.FaultyInstallIniBoxes PROPERTIES LABELS cli TIMEOUT 120)
  # README's publishing script, as written there.
  add_test(NAME cli.PublishingScript
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/release/publishing_script.sh ${PROJECT_SOURCE_DIR}/README.md ${DEMO_DIR}
            ${PROJECT_SOURCE_DIR}/demo/files)
  set_tests_properties(cli.PublishingScript PROPERTIES LABELS cli TIMEOUT 180)
endif()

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
