# The page: web/ is built by Vite into web/dist in the build folder, which the window embeds
# and the test host serves; each build folder has its own. `tandri_web` rebuilds it whenever
# the page's sources or build files change. What uses the page depends on that target, so that
# its commands belong to one target only.

find_program(NPM_PROGRAM npm REQUIRED)

set(TANDRI_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TANDRI_WEB_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(TANDRI_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)

file(GLOB_RECURSE TANDRI_WEB_SOURCES CONFIGURE_DEPENDS
     ${TANDRI_WEB_DIR}/src/* ${TANDRI_WEB_DIR}/public/*)
list(FILTER TANDRI_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

# The page's packages, installed from the lock file when it is newer than the install. The
# script looks for itself, as a new build folder runs this step even where set-up has just
# installed them.
add_custom_command(
  OUTPUT ${TANDRI_WEB_DIR}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -DNPM=${NPM_PROGRAM} -DWEB_DIR=${TANDRI_WEB_DIR} -P
          ${CMAKE_SOURCE_DIR}/cmake/NpmInstall.cmake
  DEPENDS ${TANDRI_WEB_DIR}/package-lock.json
  COMMENT "Checking the page's npm packages"
  VERBATIM)

# The page talks to the same gateway as the native side; a changed origin rebuilds it.
set(TANDRI_WEB_GATEWAY_FILE ${CMAKE_BINARY_DIR}/web/gateway-origin.txt)
file(CONFIGURE OUTPUT ${TANDRI_WEB_GATEWAY_FILE} CONTENT "${TANDRI_GATEWAY_ORIGIN}\n")

add_custom_command(
  OUTPUT ${TANDRI_WEB_STAMP}
  BYPRODUCTS ${TANDRI_WEB_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env VITE_TANDRI_GATEWAY_ORIGIN=${TANDRI_GATEWAY_ORIGIN}
          ${NPM_PROGRAM} run --silent build -- --logLevel warn --outDir ${TANDRI_WEB_DIST}
          --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${TANDRI_WEB_STAMP}
  WORKING_DIRECTORY ${TANDRI_WEB_DIR}
  DEPENDS ${TANDRI_WEB_SOURCES} ${TANDRI_WEB_DIR}/index.html ${TANDRI_WEB_DIR}/package.json
          ${TANDRI_WEB_DIR}/vite.config.ts ${TANDRI_WEB_DIR}/tsconfig.json
          ${TANDRI_WEB_DIR}/node_modules/.package-lock.json ${TANDRI_WEB_GATEWAY_FILE}
  COMMENT "Building the page"
  VERBATIM)

add_custom_target(tandri_web ALL DEPENDS ${TANDRI_WEB_STAMP})

# The parts of the window that need no display, so that their tests run anywhere: the asset
# set (the built page compressed into a generated source by our own host tool, and the lookup that
# decompresses an entry per request) and the capability set of the window's own services.
add_executable(tandri_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(tandri_embed_assets PRIVATE PkgConfig::BROTLI)

set(TANDRI_WINDOW_ICON ${CMAKE_SOURCE_DIR}/data/icons/32x32.png)
set(TANDRI_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
# The stamp re-embeds a rebuilt page; naming tandri_web as well keeps the page's commands in
# that target alone. Without it the Makefile generators copy them into this target too, and a
# parallel build runs npm and Vite twice at once in the same folders.
add_custom_command(
  OUTPUT ${TANDRI_ASSETS_SOURCE}
  COMMAND tandri_embed_assets ${TANDRI_ASSETS_SOURCE} ${TANDRI_WEB_DIST} ${TANDRI_WINDOW_ICON}
          --alias /quorvel-logo.png=/logo.png
  DEPENDS tandri_embed_assets tandri_web ${TANDRI_WEB_STAMP} ${TANDRI_WINDOW_ICON}
  COMMENT "Embedding the page"
  VERBATIM)

add_library(tandri_shell_base STATIC ${CMAKE_SOURCE_DIR}/src/shell/asset_set.cpp
            ${CMAKE_SOURCE_DIR}/src/shell/capabilities.cpp ${TANDRI_ASSETS_SOURCE})
target_include_directories(tandri_shell_base PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tandri_shell_base PUBLIC PkgConfig::BROTLI fmt::fmt)
