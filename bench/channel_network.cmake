# channel-network: cells per second and peak memory of a batch run with all four outputs, on
# synthetic relief filled and routed like a user's DEM, and on Jacksboro.
#   channel_network_bench [--sizes 1,4,16,100] [--keep]
if(TARGET channel_network_lib)
  add_executable(channel_network_bench ${CMAKE_CURRENT_SOURCE_DIR}/channel_network_bench.cpp)
  target_link_libraries(channel_network_bench PRIVATE channel_network_lib terrain_synthetic)
  target_compile_definitions(channel_network_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET flow_routing_lib)
    target_link_libraries(channel_network_bench PRIVATE flow_routing_lib)
    target_compile_definitions(channel_network_bench PRIVATE HS_BENCH_FLOW_ROUTING=1)
  endif()
endif()
