ostrel_bench(queue_bench SOURCES queue_bench.cpp LIBS ostrel_engine Qt6::Core)
