# The download list over a long history: building it, filtering it, and progress events.
if(TARGET ostrel_library_view)
    ostrel_bench(list_bench SOURCES list_bench.cpp LIBS ostrel_library_view Qt6::Widgets)
endif()
