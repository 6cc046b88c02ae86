#pragma once

// World snapshots: `World::SaveState` / `RestoreState`, `pm_save_state` / `pm_restore_state`.
//
// Byte format, version 1. Every number is stored little-endian as the host holds it (the format is
// for the same build on the same kind of machine: a snapshot taken elsewhere is refused by its
// configuration or its checksum, never read wrongly).
//
//   header, 32 bytes:
//     magic           8 bytes  "PLUMOSNP"
//     version         u32      kSnapshotFormatVersion; any other is refused
//     reserved        u32      0
//     payload size    u64      bytes after the header
//     checksum        u64      of the payload (64-bit word hash, see world_snapshot_format.hpp)
//   payload: sections, each a u32 tag (four characters), a u64 size and its bytes, in this order:
//     "CONF"  the configuration the arrays are shaped by (grid, capacities, super-sampling,
//             switches); a world of another configuration refuses the snapshot
//     "SETS"  settings: the rest of the configuration, then the world's own settings (constraint
//             iterations, deterministic stepping), one entry per field (name, size, bytes)
//     "HOST"  counters, frame counter, id counters, pending requests (removals, force field,
//             offset, phase changes), the grid-turn bookkeeping, trigger flags, host mirrors
//     "ARRS"  every device array a later step reads: name, element type, byte count, contents
//     "BODY"  bodies (added ones, then pending ones in creation order), "EMIT" emitters,
//     "COLL"  colliders, then colliders without semantics, "TRIG" triggers
//
// Restoring checks the whole snapshot before it changes anything. Objects are matched by kind and
// id (emitters by the order the world first saved them in): an object the world still holds, or one
// that was removed since the save and is still held by a handle, is updated in place and keeps its
// address; an object the snapshot lacks is removed as a step would remove it.

#include <cstdint>

#include "plumo/export.h"

namespace plumo {

inline constexpr uint32_t kSnapshotFormatVersion = 1;

/// The outcome of a save or a restore.
enum class SnapshotStatus : int32_t {
  Ok = 0,
  NotInitialized = 1,      ///< the world has no device state (not stepped yet, or failed)
  Truncated = 2,           ///< shorter than its header or its sections say
  NotASnapshot = 3,        ///< the magic is wrong
  OtherVersion = 4,        ///< written by another format version
  Corrupted = 5,           ///< the checksum or a section does not match its contents
  OtherConfiguration = 6,  ///< saved by a world of another configuration
  Null = 7,                ///< no data (a null pointer with a size)
};

/// A short English description of a status, for messages.
PLUMO_API const char* SnapshotStatusText(SnapshotStatus status);

}  // namespace plumo
