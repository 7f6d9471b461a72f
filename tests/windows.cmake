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
    fault_server_test unicode_icu_test proxy_test
    # the web view host's stand-in test runs on an X display of its own (below)
    web_view_host_test)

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


# The update helper under wine on its own Xvfb, with stand-ins for the installer and the launcher.
add_executable(recording-program win32/recording_program.cpp)
target_link_libraries(recording-program PRIVATE shell32 marloch_warnings)
add_test(NAME updater_under_wine
         COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/updater_under_wine.py
                 ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:marloch-updater-dev>
                 $<TARGET_FILE:marloch-updater> $<TARGET_FILE:recording-program>)
set_tests_properties(updater_under_wine PROPERTIES TIMEOUT 600)

# The launcher's window over Win32 and WebView2, when the SDK is there (src/CMakeLists.txt). No
# runtime runs under wine: the host's decisions are tested against stand-ins for the runtime's objects
# (our own classes over the SDK's interfaces, their unimplemented methods generated from its header),
# and a stand-in launcher (the real one with the stand-ins' environment, or with the real loader and
# the message box written out) shows the window itself on Xvfb.
if(MARLOCH_HAVE_LAUNCHER)
  set(stand_in_bases ${CMAKE_CURRENT_BINARY_DIR}/generated/webview2_stand_in_bases.hpp)
  set(stand_in_interfaces ICoreWebView2 ICoreWebView2Settings5 ICoreWebView2Controller ICoreWebView2Environment10
      ICoreWebView2ControllerOptions3 ICoreWebView2WebResourceResponse ICoreWebView2WebResourceRequest
      ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebMessageReceivedEventArgs
      ICoreWebView2NavigationStartingEventArgs ICoreWebView2NewWindowRequestedEventArgs)
  add_custom_command(
    OUTPUT ${stand_in_bases}
    COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/stand_in_bases.py
            ${MARLOCH_WIN_DEPS}/webview2/include/WebView2.h ${stand_in_bases} ${stand_in_interfaces}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/stand_in_bases.py ${MARLOCH_WIN_DEPS}/webview2/include/WebView2.h
    VERBATIM)
  add_custom_target(webview2_stand_in_bases DEPENDS ${stand_in_bases})
  add_library(marloch_stand_ins INTERFACE)
  target_include_directories(marloch_stand_ins INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/generated ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(marloch_stand_ins webview2_stand_in_bases)

  add_executable(web_view_host_test win32/web_view_host_test.cpp)
  target_link_libraries(web_view_host_test PRIVATE marloch_app marloch_stand_ins GTest::gmock_main marloch_warnings)
  add_executable(stand-in-launcher win32/stand_in_launcher.cpp $<TARGET_OBJECTS:marloch_launcher_resources>)
  target_link_libraries(stand-in-launcher PRIVATE marloch_app marloch_stand_ins marloch_warnings)
  add_dependencies(stand-in-launcher marloch-launcher)  # WebView2Loader.dll beside it
  add_executable(window-probe win32/window_probe.cpp)
  target_link_libraries(window-probe PRIVATE marloch_app marloch_warnings)

  add_test(NAME web_view_host_test
           COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/on_xvfb.py
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:web_view_host_test>)
  add_test(NAME launcher_under_wine
           COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/launcher_under_wine.py
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:stand-in-launcher> $<TARGET_FILE:window-probe>)
  set_tests_properties(web_view_host_test launcher_under_wine PROPERTIES TIMEOUT 600)
  set(launcher_program $<TARGET_FILE:marloch-launcher>)
endif()

# The programs' resources, read back field by field: the launcher's own, or without the SDK a
# stand-in that links the launcher's resources and nothing else of it.
if(NOT MARLOCH_HAVE_LAUNCHER)
  add_executable(launcher-resources win32/launcher_resources.cpp $<TARGET_OBJECTS:marloch_launcher_resources>)
  set(launcher_program $<TARGET_FILE:launcher-resources>)
endif()
add_test(NAME program_resources
         COMMAND ${MARLOCH_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/win32/program_resources.py
                 ${launcher_program} $<TARGET_FILE:marloch-updater>)
