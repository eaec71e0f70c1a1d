# Start-up: the real program beside an empty Qt window, under an X server and off screen.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-damage)
add_executable(startup_empty_window startup_empty_window.cpp)
target_link_libraries(startup_empty_window PRIVATE Qt6::Widgets)
ostrel_warnings(startup_empty_window)

ostrel_bench(startup_bench SOURCES startup_bench.cpp LIBS ostrel_library Qt6::Core PkgConfig::XCB)
target_compile_definitions(startup_bench PRIVATE
    OSTREL_PROGRAM="${CMAKE_BINARY_DIR}/ostrel-video-downloader"
    OSTREL_EMPTY_WINDOW="$<TARGET_FILE:startup_empty_window>")
add_dependencies(startup_bench ostrel-video-downloader startup_empty_window)
