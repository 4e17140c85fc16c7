# A whole run of the fitting program on a 200-point spectrum.
add_executable(fit_run_bench ${CMAKE_CURRENT_SOURCE_DIR}/fit_run_bench.cpp)
target_link_libraries(fit_run_bench PRIVATE fit_lib benchmark::benchmark)
