lumenfly_benchmark(glassmith DEPS glassmith)
