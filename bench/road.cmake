# The benchmark table of the main road (bench/run.sh builds and runs it).
if(TARGET sinkfiller_lib AND TARGET flow_routing_lib AND TARGET travel_time_lib AND TARGET tova_lib)
  add_executable(road_bench ${CMAKE_CURRENT_SOURCE_DIR}/road_bench.cpp)
  target_link_libraries(road_bench PRIVATE hs_framework)
  target_compile_definitions(road_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
