# The program's icon: PNGs of the sizes desktops ask for, drawn from icons/korvel.svg at build
# time, embedded in the platform library (registering installs them into the user's icon theme,
# the shell makes them the windows' icon) and installed with the program.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(KORVEL_ICON_SVG ${CMAKE_SOURCE_DIR}/icons/korvel.svg)
set(KORVEL_ICON_SIZES 16 24 32 48 64 128 256)
set(KORVEL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(KORVEL_ICON_PNGS "")
foreach(size ${KORVEL_ICON_SIZES})
  set(png ${KORVEL_ICON_DIR}/${size}x${size}/korvel.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_ICON_DIR}/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KORVEL_ICON_SVG}
    DEPENDS ${KORVEL_ICON_SVG}
    COMMENT "Drawing the ${size}px icon"
    VERBATIM)
  list(APPEND KORVEL_ICON_PNGS ${png})
endforeach()

set(KORVEL_ICON_CPP ${CMAKE_BINARY_DIR}/generated/app_icon.cpp)
string(REPLACE ";" "," KORVEL_ICON_SIZE_LIST "${KORVEL_ICON_SIZES}")
add_custom_command(OUTPUT ${KORVEL_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DSVG=${KORVEL_ICON_SVG} -DPNG_DIR=${KORVEL_ICON_DIR}
          -DSIZES=${KORVEL_ICON_SIZE_LIST} -DOUTPUT=${KORVEL_ICON_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake
  DEPENDS ${KORVEL_ICON_PNGS} ${KORVEL_ICON_SVG} ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake
  COMMENT "Embedding the icon"
  VERBATIM)
target_sources(korvel_platform PRIVATE ${KORVEL_ICON_CPP})

if(KORVEL_WITH_SHELL)
  include(GNUInstallDirs)
  foreach(size ${KORVEL_ICON_SIZES})
    install(FILES ${KORVEL_ICON_DIR}/${size}x${size}/korvel.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${KORVEL_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
