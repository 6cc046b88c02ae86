#pragma once

#include <memory>

#include <taichi/cpp/taichi.hpp>

#include "plumo/plumo.h"
#include "plumo/world.hpp"

/// The record behind a PmWorld. The world is declared last so that it is destroyed before the
/// runtime object it refers to.
struct PmWorld_T {
  ti::Runtime runtime;
  std::unique_ptr<plumo::World> world;
};

namespace plumo::capi {

/// A new handle record owning a world of `config` on the caller's runtime (never destroyed by it);
/// null for a null runtime or when the memory runs out.
PmWorld CreateWorldHandle(TiArch arch, TiRuntime runtime, const WorldConfig& config);

}  // namespace plumo::capi
