# Start-up: the real program, off screen, with a history of 100 finished items.
ostrel_bench(startup SOURCES startup.cpp LIBS ostrel_jobs Qt6::Core)
target_compile_definitions(startup PRIVATE OSTREL_PROGRAM="${CMAKE_BINARY_DIR}/ostrel-video-downloader")
add_dependencies(startup ostrel-video-downloader)
