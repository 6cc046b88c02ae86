// C functions for world snapshots and deterministic stepping.
#include <cstring>
#include <vector>

#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

using plumo::SnapshotStatus;
using plumo::World;

namespace {

// A null handle and a handle whose world pointer is empty both come out as null, so callers need
// one test.
World* WorldOf(PmWorld world) { return world != nullptr ? world->world.get() : nullptr; }

constexpr int32_t kNoWorld = -1;
constexpr int32_t kBufferTooSmall = 2;

}  // namespace

int32_t pm_save_state(PmWorld world, void* buffer, uint64_t capacity, uint64_t* size) {
  World* w = WorldOf(world);
  if (w == nullptr || size == nullptr) return kNoWorld;
  std::vector<uint8_t> bytes;
  // The snapshot is built in full before the buffer is looked at, so the needed size is reported
  // even when nothing is copied. A call with a null buffer thus asks for the size: if it sets 5000
  // and returns 2, a buffer of 5000 bytes is enough for a snapshot of that size.
  const SnapshotStatus status = w->SaveState(bytes);
  *size = bytes.size();
  // A failed save is reported ahead of a buffer that is too small.
  if (status != SnapshotStatus::Ok) return static_cast<int32_t>(status);
  if (buffer == nullptr || capacity < bytes.size()) return kBufferTooSmall;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

int32_t pm_restore_state(PmWorld world, const void* data, uint64_t size) {
  World* w = WorldOf(world);
  if (w == nullptr) return kNoWorld;
  const plumo::CallerNames names{{"RestoreState", __func__}};
  return static_cast<int32_t>(
      w->RestoreState(static_cast<const uint8_t*>(data), static_cast<size_t>(size)));
}

void pm_set_deterministic_stepping(PmWorld world, int32_t enabled) {
  if (World* w = WorldOf(world)) w->SetDeterministicStepping(enabled != 0);
}
