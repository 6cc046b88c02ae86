#pragma once

#include "plumo/plumo.h"
#include "plumo/world_config.hpp"
#include "device/warning.hpp"

namespace plumo {

/// The grid of `cells` along the longer side of `extent` and its proportion, rounded up, along the
/// shorter one: square cells that span the extent.
glm::ivec2 GridForExtent(int32_t cells, glm::vec2 extent);

/// The configuration a C host asks for: the defaults, the record's fields (the grid resolution
/// along the extent's longer side, see `GridForExtent`), and no walls.
WorldConfig ToWorldConfig(const PmWorldConfig& record);

/// The record's names for the configuration's fields, for the warnings of creating a world from it.
CallerNames ConfigRecordNames();

/// The C record of a configuration; the grid resolution is the larger grid dimension.
PmWorldConfig ToPmWorldConfig(const WorldConfig& config);

}  // namespace plumo
