#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/body.hpp"
#include "plumo/export.h"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/shapes.hpp"

namespace plumo {

class World;
class WorldLink;

/// Creates copies of one body description over time: inside the frame window [begin, end) it
/// emits one body every `frequency` frames, and it removes each emitted body again after
/// `lifetime` steps. Emitters are made and owned by their world (`World::CreateBodyEmitter`),
/// which drives them once per step before it adds new bodies, and shared with their handles. An
/// emitter follows its world when the world is moved; once the world is destroyed it emits
/// nothing. Movable, not copyable.
class PLUMO_API BodyEmitter : public std::enable_shared_from_this<BodyEmitter> {
 public:
  /// An emitter of the world `link` leads to, with the default window (frames 10 to 99, every 10
  /// frames) and lifetime (200 steps), and no body description yet.
  explicit BodyEmitter(std::shared_ptr<const WorldLink> link) : world_link(std::move(link)) {}
  BodyEmitter(BodyEmitter&& other) noexcept = default;
  BodyEmitter& operator=(BodyEmitter&& other) noexcept = default;
  BodyEmitter(const BodyEmitter&) = delete;
  BodyEmitter& operator=(const BodyEmitter&) = delete;

  BodyEmitterHandle GetHandle() { return BodyEmitterHandle{this, weak_from_this().lock()}; }
  /// The world the emitter belongs to now; null once that world is destroyed.
  World* GetWorld() const;

  /// Emitted bodies are sampled from a clone of `shape`. Explicit points and mesh indices set
  /// earlier are kept but not used while a shape is set.
  void SetBodyParameter(const Material& material, const Kinematics& kinematics, const Shape& shape,
                        int tag);
  /// Emitted bodies are one particle per local position. Clears the shape; mesh indices set
  /// earlier are kept, so that the points then become the vertices of that mesh.
  void SetCustomBodyParameter(const Material& material, const Kinematics& kinematics,
                              const std::vector<glm::vec2>& positions, int tag);
  /// Emitted bodies are triangle meshes over `vertices`. Clears the shape.
  void SetMeshBodyParameter(const Material& material, const Kinematics& kinematics,
                            const std::vector<glm::vec2>& vertices, const std::vector<int>& indices,
                            int tag);
  void SetFrameOfBeginEmitting(int frame) { frame_of_begin_emitting = frame; }
  void SetFrameOfEndEmitting(int frame) { frame_of_end_emitting = frame; }
  /// Frames between emissions; the sign does not matter. 0 means the emitter never emits by
  /// itself (`Emit` still does).
  void SetFrequency(int frames) { frequency = frames; }
  /// Steps an emitted body lives; any value of 1 or less means one step.
  void SetLifetime(int steps) { lifetime = steps; }

  /// Emits one body now, whatever the frame, through the emitter's world.
  void Emit();
  /// The periodic emission: emits when `frame` lies in the window, falls on the emission pattern
  /// and a body description is set. Returns the emitted body, or null.
  std::shared_ptr<Body> UpdateEmitting(int frame);
  /// Counts every emitted body down by one step; appends the ids of those whose time is up to
  /// `expired` and forgets them.
  void UpdateLifetimes(std::vector<int>& expired);

  // Fields. The world reads and writes them directly.
  bool has_parameters = false;                  ///< a body description has been set
  int32_t tag = 0;                              ///< tag of emitted bodies
  Material material;                            ///< material of emitted bodies
  Kinematics kinematics;                        ///< pose and velocities of emitted bodies
  std::unique_ptr<Shape> shape;                 ///< clone of the description's shape, if it is one
  std::vector<glm::vec2> positions;             ///< explicit local points, or mesh vertices
  std::vector<int> indices;                     ///< mesh triangle indices
  std::shared_ptr<const WorldLink> world_link;  ///< leads to the owning world; empty once detached
  int32_t frame_of_begin_emitting = 10;
  int32_t frame_of_end_emitting = 100;  ///< first frame after the window
  int32_t frequency = 10;
  int32_t lifetime = 200;
  std::unordered_map<int, std::shared_ptr<Body>> emitted_bodies;  ///< live emitted bodies by id
  std::unordered_map<int, int> remaining_lifetimes;               ///< steps left per body id
  uint64_t serial = NewObjectSerial();  ///< the emitter's identity across snapshots

 private:
  friend class WorldImpl;
  /// One emission through the world: a body from the shape, the mesh or the points.
  std::shared_ptr<Body> EmitOnce();
};

}  // namespace plumo
