# The main of the benchmarks that measure widgets.
add_library(lumenfly_bench_widgets_main STATIC ${CMAKE_CURRENT_LIST_DIR}/WidgetBenchMain.cpp)
target_link_libraries(lumenfly_bench_widgets_main PUBLIC Qt6::Widgets benchmark::benchmark)
