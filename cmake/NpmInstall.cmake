# Installs the page's npm packages from the lock file, but only when the install is missing
# or older than the lock file: the rule scripts/setup follows too, so a machine set up by it
# installs nothing again here. Run by the build as `cmake -DNPM=... -DWEB_DIR=... -P`.
set(lock ${WEB_DIR}/package-lock.json)
set(installed ${WEB_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR (${lock} IS_NEWER_THAN ${installed}
                               AND NOT ${installed} IS_NEWER_THAN ${lock}))
  message(STATUS "Installing the page's npm packages")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${WEB_DIR} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
