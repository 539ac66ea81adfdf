# Every library comes from Debian; nothing is downloaded at build time. Every package lookup is
# here, so the list of what the build needs is in one place (scripts/bootstrap installs it).
find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(toml11 REQUIRED)
find_package(date REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Multimedia MultimediaWidgets Test)

# The desktop: the window, notifications, the session (X11, accessibility), opening files.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(KLAVORA_DESKTOP_XCB REQUIRED IMPORTED_TARGET
  xcb xcb-xtest xcb-randr xcb-composite xcb-xinput xcb-xfixes)
pkg_check_modules(KLAVORA_DESKTOP_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(KLAVORA_ATSPI_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(KLAVORA_ATSPI_HEADERS REQUIRED atspi-2)
pkg_check_modules(KLAVORA_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(KLAVORA_FONTS REQUIRED IMPORTED_TARGET fontconfig freetype2)
pkg_check_modules(KLAVORA_PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
# Microphone input for dictation.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
# The computer-use helper's tests start a session bus and an X server.
pkg_check_modules(KLAVORA_HELPER_TEST_SESSION REQUIRED IMPORTED_TARGET gio-2.0 xcb)

# Downloads, archives and the embedded web interface.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(KLAVORA_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# Media: FFmpeg (each backend links only the parts it uses) and libebur128 for loudness.
pkg_check_modules(KLAVORA_FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample libavfilter)
pkg_check_modules(KLAVORA_INTERPOLATION_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libavfilter)
pkg_check_modules(KLAVORA_LOUDNESS_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)

# The editor's engine: speexdsp for voice cleanup, fontconfig for the saved text looks, Pango and
# Cairo for titles and storyboard sheets, libxml2 for checking interchange files.
pkg_check_modules(KLAVORA_AUDIO_LIBS REQUIRED IMPORTED_TARGET speexdsp libavutil)
pkg_check_modules(KLAVORA_SESSION_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(KLAVORA_MEDIASERVICES_PANGO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(KLAVORA_PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
pkg_check_modules(KLAVORA_INTERCHANGE_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)

# libvterm is only a reference for the terminal model's tests and benchmark.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
