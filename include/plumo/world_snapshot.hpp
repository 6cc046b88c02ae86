#pragma once

// World snapshots: `World::SaveState` / `RestoreState`, `pm_save_state` / `pm_restore_state`.
//
// Byte format, version 2. Every number is stored little-endian as the host holds it (the format is
// for the same build on the same kind of machine: a snapshot taken elsewhere is refused by its
// configuration or its checksum, never read wrongly).
//
//   header, 32 bytes:
//     magic           8 bytes  "PLUMOSNP"
//     version         u32      kSnapshotFormatVersion; any other is refused
//     reserved        u32      0; any other is refused as corrupted
//     payload size    u64      bytes after the header
//     checksum        u64      of the payload (64-bit word hash, see snapshot_format.hpp)
//   payload: sections, each a u32 tag (four characters), a u64 size and its bytes, in this order:
//     "CONF"  the configuration the arrays are shaped by (grid, capacities, super-sampling,
//             switches); a world of another configuration refuses the snapshot
//     "SETS"  settings: the rest of the configuration, then the world's own settings (constraint
//             iterations, deterministic stepping), one entry per field (name, size, bytes)
//     "HOST"  the saving world's lineage (which world's objects the serials below name),
//             counters, frame counter, id counters, pending requests (removals, force field,
//             offset, phase changes), the grid-turn bookkeeping, trigger flags, host mirrors
//     "ARRS"  the device arrays a later step reads and a restore cannot recompute: name, element
//             type, word count, words. Particle, triangle and constraint arrays hold their live
//             rows only, body arrays the rows of the ids ever handed out, the grids and the
//             trigger list are run-length packed, the rest is whole. Left out: staging and
//             scratch arrays, the grids of a substep (the next substep clears them all after a
//             restore) and the collider distances (a restore recomputes them from the collider
//             counts). Rows past the live ones keep what the restoring world holds there:
//             nothing reads them (a new particle, triangle or body writes every field of its row).
//     "BODY"  bodies (added ones, then pending ones in creation order), "EMIT" emitters,
//     "COLL"  colliders, then colliders without semantics, "TRIG" triggers; each object with its
//             serial (see `NewObjectSerial`)
//
// A restore reads the whole snapshot into scratch records and checks every value as the setters
// and creation calls check theirs (ids within the rows, finite and known values, counts that match
// the objects, triangles and particles that name live rows and bodies); a snapshot it cannot take
// is refused with the reason in the warning and the world is unchanged.
//
// What a restore does to handles (C++, C and C#). For a snapshot of this world:
// - every object alive at the save is in the world again and named by the handles that named it
//   then: a handle a game still holds gets its object back in place (same address), and a C or
//   C# handle of an object that was destroyed since names the restored object again;
// - every object created after the save is let go of as a removal would (its handles are stale:
//   `GetWorld()` is null in C++, the C functions warn and do nothing), even when it took the id of
//   an object the snapshot holds, which gets that id back.
// A snapshot of another world of the same configuration adopts this world's objects of the same
// kind and id (emitters by their place in the list) and makes the rest anew.
// The message hook (plumo/messages.hpp), the only callback, is not part of a snapshot: a restore
// leaves it as it is, and a refused restore reports its reason through it.

#include <cstdint>

#include "plumo/export.h"

namespace plumo {

inline constexpr uint32_t kSnapshotFormatVersion = 2;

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
  InvalidValue = 8,        ///< a value the setters or creation calls would refuse (the warning
                           ///< names it)
};

/// A short English description of a status, for messages.
PLUMO_API const char* SnapshotStatusText(SnapshotStatus status);

}  // namespace plumo
