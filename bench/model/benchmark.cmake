lumenfly_benchmark(model DEPS lumenfly_model)
