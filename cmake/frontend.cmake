# Builds the front end with Vite and embeds its files, Brotli-compressed, into a generated source.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(KORVEL_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(KORVEL_DIST_DIR ${CMAKE_BINARY_DIR}/frontend-dist)
file(GLOB_RECURSE KORVEL_FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${KORVEL_FRONTEND_DIR}/*.vue ${KORVEL_FRONTEND_DIR}/*.js ${KORVEL_FRONTEND_DIR}/*.css
  ${KORVEL_FRONTEND_DIR}/*.html ${KORVEL_FRONTEND_DIR}/*.json)
list(FILTER KORVEL_FRONTEND_SOURCES EXCLUDE REGEX "/node_modules/|/dist/|/tests/")

find_program(NPM_EXECUTABLE npm REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/frontend-node-modules.stamp
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/frontend-node-modules.stamp
  DEPENDS ${KORVEL_FRONTEND_DIR}/package-lock.json
  WORKING_DIRECTORY ${KORVEL_FRONTEND_DIR}
  COMMENT "Installing front-end packages")

add_custom_command(
  OUTPUT ${KORVEL_DIST_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KORVEL_DIST_DIR}
  COMMAND ${KORVEL_FRONTEND_DIR}/node_modules/.bin/vite build --outDir ${KORVEL_DIST_DIR} --emptyOutDir
  DEPENDS ${KORVEL_FRONTEND_SOURCES} ${CMAKE_BINARY_DIR}/frontend-node-modules.stamp
  WORKING_DIRECTORY ${KORVEL_FRONTEND_DIR}
  COMMENT "Building the front end")

add_executable(korvel-embed-assets tools/embed_assets.cpp)
target_link_libraries(korvel-embed-assets PRIVATE PkgConfig::BROTLI)

set(KORVEL_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${KORVEL_EMBEDDED_CPP}
  COMMAND korvel-embed-assets ${KORVEL_DIST_DIR} ${KORVEL_EMBEDDED_CPP}
  DEPENDS korvel-embed-assets ${KORVEL_DIST_DIR}/index.html
  COMMENT "Embedding the front end")

# The library lives here, beside the command that generates its source: a custom command's
# output is only built for targets of the same directory.
add_library(korvel_shell_assets STATIC ${KORVEL_EMBEDDED_CPP})
target_include_directories(korvel_shell_assets PUBLIC ${CMAKE_SOURCE_DIR}/src/shell)
target_link_libraries(korvel_shell_assets PUBLIC PkgConfig::BROTLI)
