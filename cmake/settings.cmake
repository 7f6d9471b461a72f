# Built-in settings of the product. Each is a cache option so that a build for another server
# (or a test build) can change it without touching code; the defaults are the production values.
set(MARLOCH_PRODUCT_NAME "Marloch Launcher" CACHE STRING "product name")
# The launcher's version is the project's (CMakeLists.txt), the one place it is written.
set(MARLOCH_VERSION ${PROJECT_VERSION})
set(MARLOCH_IDENTIFIER "net.marloch.launcher" CACHE STRING "application identifier")
set(MARLOCH_CONTENT_BASE "https://cdn.marloch.net" CACHE STRING "content server base address")
set(MARLOCH_LOGON_SERVER "logon.marloch.net" CACHE STRING "game logon server host")
set(MARLOCH_REALM_NAME "Gloamrift 255 Zod" CACHE STRING "realm name")
set(MARLOCH_MARKER_LINE "Marloch game folder - managed by Marloch Launcher" CACHE STRING
    "the one line of marloch.lock (a line feed is added)")
# The page's own two settings: the build hands them to Vite (web/vite.config.js).
set(MARLOCH_SITE_BASE "https://marloch.net" CACHE STRING "web site base address")
set(MARLOCH_COMMUNITY_LINK "https://marloch.net/discord" CACHE STRING "community invitation link")
# The update helper runs an installer only when its Authenticode signer's certificate has this SHA-256
# fingerprint (hex, colons and case ignored). The all-zero default matches no certificate: a release
# build sets the publisher's real fingerprint.
set(MARLOCH_PUBLISHER "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "SHA-256 fingerprint of the certificate that signs launcher installers")

configure_file(${CMAKE_CURRENT_LIST_DIR}/built_in_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/marloch/built_in_settings.hpp @ONLY)
