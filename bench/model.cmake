# The DFB spectrum model beside the floor of its unavoidable transcendental calls.
add_executable(model_bench ${CMAKE_CURRENT_SOURCE_DIR}/model_bench.cpp)
target_link_libraries(model_bench PRIVATE model_lib benchmark::benchmark)
