# The Windows test programs: run under wine by scripts/wine-run (the toolchain's emulator). Each test
# program runs but those that need what has no Windows form here (the list below). Inside the others,
# the cases that need POSIX (an unprivileged user, permission bits, named pipes, links to devices)
# are Linux-only, some with a Windows counterpart (the read-only attribute, a file another program
# holds open); links are skipped, since MinGW's library makes none; and where wine answers otherwise
# than Windows a check runs on Windows only (support/wine.hpp), the decision being tested with
# Windows' answers fed through the seam (win32/).
#
# The loopback content servers stay Linux processes: the Linux build's marloch-test-servers runs
# them for the whole ctest run (a fixture starts and stops it), and the Windows programs' side of
# support/content_server.hpp asks it for servers over its control port, named in a file (and for the
# signed programs of support/signed_programs.hpp, which Linux tools make).
set(MARLOCH_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH "the Linux build, for its marloch-test-servers")
set(port_file ${CMAKE_CURRENT_BINARY_DIR}/test-servers.port)
add_test(NAME test_servers_start COMMAND ${MARLOCH_LINUX_BUILD_DIR}/bin/marloch-test-servers start ${port_file})
add_test(NAME test_servers_stop COMMAND ${MARLOCH_LINUX_BUILD_DIR}/bin/marloch-test-servers stop ${port_file})
set_tests_properties(test_servers_start PROPERTIES FIXTURES_SETUP linux_servers)
set_tests_properties(test_servers_stop PROPERTIES FIXTURES_CLEANUP linux_servers)
add_library(marloch_test_support STATIC support/remote_content_server.cpp)
target_link_libraries(marloch_test_support PUBLIC marloch_launcher_lib marloch_curl nlohmann_json::nlohmann_json PRIVATE marloch_warnings)
target_compile_definitions(marloch_test_support PRIVATE MARLOCH_TEST_SERVERS_PORT_FILE="Z:${port_file}")

file(GLOB test_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/unit/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/integration/*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/win32/*_test.cpp)
set(linux_only
    # the window and the launcher program: GTK and WebKit (the Windows web view has no SDK here)
    gtk_shell_test shell_assets_test window_scale_test page_look_test launcher_e2e_test launcher_process_test
    # the X11 display and the update helper's window on Xvfb
    screen_test updater_window_test
    # the Linux side's own test servers (zlib, the proxy) and ICU (the reference of the Unicode tables)
    fault_server_test unicode_icu_test proxy_test)

foreach(source IN LISTS test_sources)
  get_filename_component(name ${source} NAME_WE)
  if(name IN_LIST linux_only)
    continue()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE marloch_launcher_lib marloch_test_support GTest::gmock_main marloch_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # wine shows the Linux file system as drive Z:.
  target_compile_definitions(${name} PRIVATE
    MARLOCH_INVOKE="Z:$<TARGET_FILE:marloch-invoke>"
    MARLOCH_SOURCE_DIR="Z:${PROJECT_SOURCE_DIR}"
    MARLOCH_BUILD_DIR="Z:${PROJECT_BINARY_DIR}"
    MARLOCH_RECORDING_PROGRAM="Z:$<TARGET_FILE:recording-program>")
  add_dependencies(${name} marloch-invoke recording-program)
  if(name MATCHES "^updater_")
    target_link_libraries(${name} PRIVATE marloch_updater)
  elseif(name MATCHES "^shell_")
    target_link_libraries(${name} PRIVATE marloch_shell)
  endif()
  # One ctest test per program, run whole under wine: listing the cases first would start wine
  # once more for every program (and ctest's listing step waited on wine's background processes).
  # A failing case is named in the program's output.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED linux_servers TIMEOUT 600)
endforeach()

# The system proxy test writes the current user's Internet settings: in a wine prefix of its own, so
# that the other test programs' requests never see them.
set_tests_properties(system_proxy_test PROPERTIES
                     ENVIRONMENT "MARLOCH_WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/system-proxy-prefix")

# The Windows libstb holds no stb_image_write: the start test's PNG writer, built without our warnings.
add_library(marloch_stb_image_write STATIC win32/stb_image_write.cpp)
target_include_directories(marloch_stb_image_write PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(updater_start_test PRIVATE marloch_stb_image_write)

# The child that reports the command line it received; -municode gives wmain the wide arguments.
add_executable(marloch-print-arguments win32/print_arguments.cpp)
target_link_options(marloch-print-arguments PRIVATE -municode)
target_link_libraries(marloch-print-arguments PRIVATE marloch_warnings)
target_link_libraries(system_command_line_test PRIVATE shell32)
add_dependencies(system_command_line_test marloch-print-arguments)

# Tests that drive the Windows programs from Linux. Debian's Python: it has python3-pefile.
find_program(MARLOCH_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The programs' resources, read back field by field.
add_executable(launcher-resources win32/launcher_resources.cpp $<TARGET_OBJECTS:marloch_launcher_resources>)
add_test(NAME program_resources
         COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/program_resources.py
                 $<TARGET_FILE:launcher-resources> $<TARGET_FILE:marloch-updater>)

# The update helper under wine on its own Xvfb, with stand-ins for the installer and the launcher.
add_executable(recording-program win32/recording_program.cpp)
target_link_libraries(recording-program PRIVATE shell32 marloch_warnings)
add_test(NAME updater_under_wine
         COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/updater_under_wine.py
                 ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:marloch-updater-dev>
                 $<TARGET_FILE:marloch-updater> $<TARGET_FILE:recording-program>)
set_tests_properties(updater_under_wine PROPERTIES TIMEOUT 600)
