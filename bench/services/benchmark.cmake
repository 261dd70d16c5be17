lumenfly_benchmark(services DEPS lumenfly_services lumenfly_platform_sim)
# The thumbnail benchmark runs in the services tests' simulated world.
target_include_directories(bench_services PRIVATE ${PROJECT_SOURCE_DIR}/tests)
