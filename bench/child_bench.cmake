ostrel_bench(child_bench SOURCES child_bench.cpp LIBS ostrel_platform Qt6::Core)
