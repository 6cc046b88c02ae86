#pragma once

// The class interface of plumo.
#include "plumo/collider.hpp"
#include "plumo/collision_parameter.hpp"
#include "plumo/kernel_module_cache.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/messages.hpp"
#include "plumo/shapes.hpp"
#include "plumo/spatial_body.hpp"
#include "plumo/triangulation.hpp"
#include "plumo/trigger.hpp"
#include "plumo/world.hpp"
#include "plumo/world_config.hpp"
