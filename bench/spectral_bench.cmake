ostrel_bench(spectral_bench SOURCES spectral_bench.cpp LIBS ostrel_mediatools Qt6::Core)
