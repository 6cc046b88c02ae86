#pragma once

#include "plumo/plumo.h"
#include "plumo/world_config.hpp"

namespace plumo {

/// The configuration a C host asks for: the defaults, the record's fields, and no walls.
WorldConfig ToWorldConfig(const PmWorldConfig& record);

/// The C record of a configuration; the grid resolution is the larger grid dimension.
PmWorldConfig ToPmWorldConfig(const WorldConfig& config);

}  // namespace plumo
