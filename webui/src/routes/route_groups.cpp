/*
 * Registers every listed group by including the .def list under a macro that expands to one call
 * each.
 */
#include "routes/route_groups.hpp"

namespace quarvel::webui {

void register_all_routes([[maybe_unused]] RouteTable& routes,
                         [[maybe_unused]] const AppState& state) {
#define QUARVEL_ROUTE_GROUP(group) register_##group##_routes(routes, state);
#include "routes/route_groups.def"
#undef QUARVEL_ROUTE_GROUP
}

}  // namespace quarvel::webui
