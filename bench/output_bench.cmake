ostrel_bench(output_bench SOURCES output_bench.cpp LIBS ostrel_engine Qt6::Core)
