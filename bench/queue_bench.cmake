ostrel_bench(queue_bench SOURCES queue_bench.cpp LIBS ostrel_jobs Qt6::Core)
