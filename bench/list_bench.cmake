# The download list over a long history: building it, filtering it, and progress events.
if(TARGET ostrel_ui)
    ostrel_bench(list_bench SOURCES list_bench.cpp LIBS ostrel_ui Qt6::Widgets)
endif()
