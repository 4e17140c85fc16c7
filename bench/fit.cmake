# The analytic Jacobian of the fit objective beside one model evaluation.
add_executable(fit_bench ${CMAKE_CURRENT_SOURCE_DIR}/fit_bench.cpp)
target_link_libraries(fit_bench PRIVATE fit_lib benchmark::benchmark)
