// The program headers of the GUI tests that walk every program: each one that the build holds
// (HS_HAS_<LIBRARY>, set by tests/CMakeLists.txt).
#pragma once

#ifdef HS_HAS_SINKFILLER_LIB
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#endif
#ifdef HS_HAS_FLOW_ROUTING_LIB
#include "terrain/flow-routing/flow_routing_program.hpp"
#endif
#ifdef HS_HAS_CHANNEL_NETWORK_LIB
#include "terrain/channel-network/channel_network_program.hpp"
#endif
#ifdef HS_HAS_DXF_LINES_LIB
#include "terrain/dxf-lines/dxf_lines_program.hpp"
#endif
#ifdef HS_HAS_CATCHMENT_OUTLINE_LIB
#include "terrain/catchment-outline/catchment_outline_program.hpp"
#endif
#ifdef HS_HAS_TRAVEL_TIME_LIB
#include "terrain/travel-time/travel_time_program.hpp"
#endif
#ifdef HS_HAS_TOVA_LIB
#include "simulation/tova/tova_program.hpp"
#endif
#ifdef HS_HAS_TOVA_PLOT_LIB
#include "simulation/tova-plot/tova_plot.hpp"
#endif
#ifdef HS_HAS_CLASS_FREQUENCY_LIB
#include "utilities/class-frequency/class_frequency_program.hpp"
#endif
#ifdef HS_HAS_GRID_CLIP_LIB
#include "utilities/grid-clip/grid_clip_program.hpp"
#endif
#ifdef HS_HAS_PAIR_OVERLAY_LIB
#include "utilities/pair-overlay/pair_overlay_program.hpp"
#endif
#ifdef HS_HAS_STACK_OVERLAY_LIB
#include "utilities/stack-overlay/stack_overlay_program.hpp"
#endif
#ifdef HS_HAS_PERCENT_RECLASS_LIB
#include "utilities/percent-reclass/percent_reclass_program.hpp"
#endif
#ifdef HS_HAS_CELL_PROBE_LIB
#include "utilities/cell-probe/cell_probe_program.hpp"
#endif
