# flow-routing: cells per second and peak memory of each algorithm with all three outputs, on
# pit-free synthetic relief of 1, 4 and 16 million cells and on Jacksboro.
#   flow_routing_bench [--sizes 1,4,16] [--algorithms D8C,D8F,DIN,MUL] [--keep]
if(TARGET flow_routing_lib)
  add_executable(flow_routing_bench ${CMAKE_CURRENT_SOURCE_DIR}/flow_routing_bench.cpp)
  target_link_libraries(flow_routing_bench PRIVATE flow_routing_lib terrain_synthetic)
  target_compile_definitions(flow_routing_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
