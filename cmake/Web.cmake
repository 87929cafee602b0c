# The page: web/ is built by Vite into web/dist, which the window embeds and the test host
# serves. `tandri_web` rebuilds it whenever the page's sources or build files change.

find_program(NPM_PROGRAM npm REQUIRED)

set(TANDRI_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TANDRI_WEB_DIST ${TANDRI_WEB_DIR}/dist)
set(TANDRI_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)

file(GLOB_RECURSE TANDRI_WEB_SOURCES CONFIGURE_DEPENDS
     ${TANDRI_WEB_DIR}/src/* ${TANDRI_WEB_DIR}/public/*)
list(FILTER TANDRI_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

# The page's packages, installed from the lock file when it is newer than the install.
add_custom_command(
  OUTPUT ${TANDRI_WEB_DIR}/node_modules/.package-lock.json
  COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${TANDRI_WEB_DIR}
  DEPENDS ${TANDRI_WEB_DIR}/package-lock.json
  COMMENT "Installing the page's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${TANDRI_WEB_STAMP}
  BYPRODUCTS ${TANDRI_WEB_DIST}/index.html
  COMMAND ${NPM_PROGRAM} run --silent build -- --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${TANDRI_WEB_STAMP}
  WORKING_DIRECTORY ${TANDRI_WEB_DIR}
  DEPENDS ${TANDRI_WEB_SOURCES} ${TANDRI_WEB_DIR}/index.html ${TANDRI_WEB_DIR}/package.json
          ${TANDRI_WEB_DIR}/vite.config.ts ${TANDRI_WEB_DIR}/tsconfig.json
          ${TANDRI_WEB_DIR}/node_modules/.package-lock.json
  COMMENT "Building the page (web/dist)"
  VERBATIM)

add_custom_target(tandri_web ALL DEPENDS ${TANDRI_WEB_STAMP})
