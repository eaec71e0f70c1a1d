ostrel_bench(output_bench SOURCES output_bench.cpp LIBS ostrel_jobs Qt6::Core)
