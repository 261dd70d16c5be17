lumenfly_benchmark(providers DEPS lumenfly_providers lumenfly_platform_sim)
# The windows row runs in the provider tests' simulated world.
target_include_directories(bench_providers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
