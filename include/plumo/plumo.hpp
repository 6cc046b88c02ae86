#pragma once

// The class interface of plumo.
#include "plumo/collision_parameter.hpp"
#include "plumo/world.hpp"
#include "plumo/world_config.hpp"
