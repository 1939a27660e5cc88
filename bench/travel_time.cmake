# travel-time: cells per second and peak memory on routed synthetic relief and Jacksboro.
#   travel_time_bench [--sizes 1,4,16] [--sweeps] [--keep]
if(TARGET travel_time_lib)
  add_executable(travel_time_bench ${CMAKE_CURRENT_SOURCE_DIR}/travel_time_bench.cpp)
  target_link_libraries(travel_time_bench PRIVATE travel_time_lib terrain_synthetic)
  target_compile_definitions(travel_time_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET flow_routing_lib)
    target_link_libraries(travel_time_bench PRIVATE flow_routing_lib)
    target_compile_definitions(travel_time_bench PRIVATE HS_BENCH_FLOW_ROUTING=1)
  endif()
endif()
