/*
 * Declares one register function per entry of the .def list, so each new entry needs a matching
 * definition elsewhere.
 */
#pragma once

#include "server/app_state.hpp"
#include "server/route.hpp"

namespace quarvel::webui {

#define QUARVEL_ROUTE_GROUP(group) void register_##group##_routes(RouteTable&, const AppState&);
#include "routes/route_groups.def"
#undef QUARVEL_ROUTE_GROUP

// Every group's routes.
void register_all_routes(RouteTable& routes, const AppState& state);

}  // namespace quarvel::webui
