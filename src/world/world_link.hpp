#pragma once

#include <atomic>
#include <memory>

namespace plumo {

class World;

/// How an object made by a world (a body, collider, trigger or emitter) reaches that world.
///
/// Each world owns one link and every object it makes holds the link through a shared pointer. The
/// world points its link at itself when it is moved (`World b = std::move(a)`: the objects made in
/// `a` now reach `b`, and nothing reaches the moved-from `a`) and clears it when it is destroyed,
/// so an object always finds the world it belongs to now, or none.
///
/// How an object uses it:
/// - hold `std::shared_ptr<const WorldLink> world_link`, set to `world.Link()` when the world makes
///   the object;
/// - reach the world only through `LinkedWorld(world_link)`, afresh in every call (never keep the
///   pointer across calls), and test it for null;
/// - with no world, do nothing: change no state of any world, launch nothing, and let getters that
///   ask the world answer zero or empty.
/// An object the world owns (collider, trigger, emitter) is kept in the world by a shared pointer
/// and its handle shares it, so a handle never outlives the object it names; the world releases
/// such an object's device arrays when it lets the object go (removal or destruction), so an object
/// that outlives its world holds no memory of its runtime.
class WorldLink {
 public:
  /// The world, or null once it is destroyed.
  World* Get() const { return world_; }
  /// Whether the world has saved a snapshot, so that an object it let go of may come back with a
  /// restore. Read from any thread (the C handle table sweeps without the world's thread).
  bool HasSaved() const { return saved_.load(std::memory_order_relaxed); }

 private:
  friend class WorldImpl;
  explicit WorldLink(World* world) : world_(world) {}
  World* world_;
  mutable std::atomic<bool> saved_{false};
};

/// The world `link` leads to; null for an empty link or a destroyed world.
inline World* LinkedWorld(const std::shared_ptr<const WorldLink>& link) {
  return link ? link->Get() : nullptr;
}

}  // namespace plumo
