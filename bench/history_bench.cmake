ostrel_bench(history_bench SOURCES history_bench.cpp LIBS ostrel_jobs Qt6::Core)
