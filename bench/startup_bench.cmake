# Start-up: the real program, off screen, with a history of 100 finished items.
ostrel_bench(startup_bench SOURCES startup_bench.cpp LIBS ostrel_library Qt6::Core)
target_compile_definitions(startup_bench PRIVATE OSTREL_PROGRAM="${CMAKE_BINARY_DIR}/ostrel-video-downloader")
add_dependencies(startup_bench ostrel-video-downloader)
