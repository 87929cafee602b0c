# The desktop window: GTK 3 + WebKitGTK 4.1 around the embedded page. The executable is the
# process entry, the window and the core.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 egl)

file(GLOB TANDRI_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
# The asset lookup and the capability set need no display; they live in tandri_shell_base.
list(FILTER TANDRI_SHELL_SOURCES EXCLUDE REGEX "/src/shell/(asset_set|capabilities)\\.cpp$")

add_executable(quorvel-tandri ${CMAKE_SOURCE_DIR}/src/main.cpp ${TANDRI_SHELL_SOURCES})
target_link_libraries(quorvel-tandri PRIVATE tandri_core tandri_shell_base PkgConfig::WEBKIT)
target_precompile_headers(quorvel-tandri REUSE_FROM tandri_core)

install(TARGETS quorvel-tandri RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/quorvel-tandri.desktop DESTINATION share/applications)
foreach(size 16 24 32 48 64 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quorvel-tandri.png)
endforeach()
