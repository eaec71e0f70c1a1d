ostrel_bench(history_bench SOURCES history_bench.cpp LIBS ostrel_library Qt6::Core)
