// The public World: each method hands the call to the implementation, which holds the state.
#include <utility>

#include "plumo/world.hpp"
#include "world/world_impl.hpp"

namespace plumo {

// Every object the new world makes links back to this `World`, which is why the implementation is
// given `*this` as well as the caller's runtime. The methods below dereference `impl_` without a
// null check, so each constructor and assignment must leave it pointing at an implementation, even
// in a world that was moved from.
World::World(ti::Runtime& runtime, bool initialize_now, const WorldConfig& config)
    : impl_(std::make_unique<WorldImpl>(*this, runtime, initialize_now, config)) {}

// The implementation moves with its address, so only the link is pointed at the new home; the
// moved-from world gets an empty implementation with a link of its own, so nothing made before
// the move reaches it.
World::World(World&& other) noexcept : impl_(std::move(other.impl_)) {
  // Bodies, colliders and other objects made before the move still lead to `other` until this
  // call. It redirects the one link they share, so none of them has to be visited.
  impl_->MoveLinkTo(*this);
  // The move left `other.impl_` null, and a later call on `other` would dereference it. The
  // replacement has no runtime, so `other.CanDoDeviceWork()` returns false.
  other.impl_ = std::make_unique<WorldImpl>(other);
}

World& World::operator=(World&& other) noexcept {
  // Without this test a self-assignment would reach the last assignment below, which would replace
  // the world's own implementation with an empty one and lose its whole state.
  if (this != &other) {
    impl_ = std::move(other.impl_);  // the implementation left behind detaches its objects
    impl_->MoveLinkTo(*this);
    // As in the move constructor, this keeps `other.impl_` non-null, so `other` can still be
    // called, destroyed or assigned to.
    other.impl_ = std::make_unique<WorldImpl>(other);
  }
  return *this;
}

// Defaulted here and not in the public header, because deleting the implementation needs
// `WorldImpl` as a complete type, which world_impl.hpp supplies to this file.
World::~World() = default;

void World::Initialize() { impl_->Initialize(); }
void World::Init() { impl_->Init(); }
// Can go back to false: `SetWorldBoundary` clears the flag when it accepts a boundary, because the
// grid has to be set up again.
bool World::IsInitialized() const { return impl_->IsInitialized(); }
// Tells only that no initialisation has failed, so a world that was never initialised also returns
// true. An accepted `SetWorldBoundary` clears an earlier failure and allows a new attempt.
bool World::IsUsable() const { return impl_->IsUsable(); }
// Stricter than `IsUsable`: the runtime handle must be non-null, and initialisation must have been
// done and not have failed. It is therefore false between an accepted `SetWorldBoundary` and the
// next initialisation.
bool World::CanDoDeviceWork() const { return impl_->CanDoDeviceWork(); }
void World::Step(float dt) { impl_->Step(dt); }
void World::Update(float dt) { impl_->Update(dt); }
void World::PostStep() { impl_->PostStep(); }
int32_t World::GetFrame() const { return impl_->GetFrame(); }
void World::SetAdaptiveSubsteps(bool adaptive) { impl_->SetAdaptiveSubsteps(adaptive); }
void World::SetSubstepCourantNumber(float courant_number) {
  impl_->SetSubstepCourantNumber(courant_number);
}
void World::SetMaxSubstepsPerFrame(int32_t max_substeps) {
  impl_->SetMaxSubstepsPerFrame(max_substeps);
}
SubstepSettings World::GetSubstepSettings() const { return impl_->GetSubstepSettings(); }
FrameSubsteps World::GetLastFrameSubsteps() const { return impl_->GetLastFrameSubsteps(); }
WorldProfile World::GetProfile() const { return impl_->GetProfile(); }
// With device times on, the profile waits for the device at the end of each phase, so the measured
// step itself runs with more waits than a normal one.
void World::SetProfileDeviceTimes(bool on) { impl_->SetProfileDeviceTimes(on); }
void World::SetDeterministicStepping(bool on) { impl_->SetDeterministicStepping(on); }
bool World::IsDeterministicStepping() const { return impl_->IsDeterministicStepping(); }
SnapshotStatus World::SaveState(std::vector<uint8_t>& out) { return impl_->SaveState(out); }
SnapshotStatus World::RestoreState(const uint8_t* data, size_t size) {
  return impl_->RestoreState(data, size);
}
// Returns a copy, so editing the result leaves the world as it is; changes go through the setters.
WorldConfig World::GetWorldConfig() const { return impl_->GetWorldConfig(); }
void World::SetGravity(glm::vec2 gravity) { impl_->SetGravity(gravity); }
void World::SetSubstepTimeStep(float substep_dt) { impl_->SetSubstepTimeStep(substep_dt); }
void World::SetLagrangianForceScale(float scale) { impl_->SetLagrangianForceScale(scale); }
float World::GetLagrangianForceScale() const { return impl_->GetLagrangianForceScale(); }
// Only stores the flag, so the call itself builds and frees nothing. The particle tree is rebuilt
// later, when a query finds that a step has left newer positions.
void World::SetWorldQueryEnabled(bool enabled) { impl_->SetWorldQueryEnabled(enabled); }
// The longer side fixes the cell size and the shorter side is rounded up to whole cells. If the
// default grid had 128 cells on its longer side, a 4 by 2.01 boundary would give dx = 4 / 128 =
// 0.03125 and 2.01 / dx = 64.32, so 65 cells and an extent of 2.03125. `low` becomes the pending
// offset. An unusable boundary prints a warning and changes nothing.
void World::SetWorldBoundary(glm::vec2 low, glm::vec2 high) { impl_->SetWorldBoundary(low, high); }
// Records the offset as pending and marks the collider grid dirty, but leaves the configuration
// alone, so `GetWorldOffset` still returns the old value right after this call. An offset that is
// not finite is refused.
void World::SetWorldOffset(const glm::vec2& offset) { impl_->SetWorldOffset(offset); }
// Unlike `SetWorldOffset`, this changes the offset in force before it returns. Colliders and
// triggers on the grid are taken off at the old offset and drawn again at the new one, so the
// assignment must stay between those two passes.
void World::UpdateWorldOffset(const glm::vec2& offset) { impl_->UpdateWorldOffset(offset); }
glm::vec2 World::GetWorldOffset() const { return impl_->GetWorldOffset(); }
// Launches a kernel on the caller's array with the offset in force now; an offset still pending
// from `SetWorldOffset` or `SetWorldBoundary` is not the one used.
void World::EliminateWorldOffset(const ti::NdArray<float>& array) {
  impl_->EliminateWorldOffset(array);
}
void World::EliminateWorldOffsetVec4(const ti::NdArray<float>& array) {
  impl_->EliminateWorldOffsetVec4(array);
}
std::shared_ptr<Body> World::CreateBody(const Material& material, const Kinematics& kinematics,
                                        const Shape& shape, int tag, float creation_scale) {
  return impl_->CreateBody(material, kinematics, shape, tag, creation_scale);
}
std::shared_ptr<Body> World::CreateCustomBody(const Material& material,
                                              const Kinematics& kinematics,
                                              const std::vector<glm::vec2>& local_positions,
                                              int tag) {
  return impl_->CreateCustomBody(material, kinematics, local_positions, tag);
}
std::shared_ptr<Body> World::CreateMeshBody(const Material& material, const Kinematics& kinematics,
                                            const std::vector<glm::vec2>& vertices,
                                            const std::vector<int>& indices, int tag) {
  return impl_->CreateMeshBody(material, kinematics, vertices, indices, tag);
}
bool World::CheckBeforeAdd(int n) { return impl_->CheckBeforeAdd(n); }
// The implementation keeps ownership, so the caller must not delete the pointer. It stays valid
// when the `World` is moved, since the implementation keeps its address.
BodyBuilder* World::GetBodyBuilder() { return impl_->GetBodyBuilder(); }
void World::RemoveBodyById(int id) { impl_->RemoveBodyById(id); }
void World::RemoveBodyInternal() { impl_->RemoveBodyInternal(); }
void World::RemoveParticles(const std::vector<int>& indices) { impl_->RemoveParticles(indices); }
void World::SetBodyMaterialById(int id, const Material& material) {
  impl_->SetBodyMaterialById(id, material);
}
void World::SetBodyMaterialTypeById(int id, MaterialType type) {
  impl_->SetBodyMaterialTypeById(id, type);
}
void World::SetBodyMobilityById(int id, Mobility mobility) {
  impl_->SetBodyMobilityById(id, mobility);
}
void World::SetBodyTagById(int id, unsigned int tag) { impl_->SetBodyTagById(id, tag); }
void World::ApplyLinearImpulseById(int id, glm::vec2 j) { impl_->ApplyLinearImpulseById(id, j); }
void World::ApplyAngularImpulseById(int id, float w) { impl_->ApplyAngularImpulseById(id, w); }
void World::ModifyParticleTags(const std::map<int, int>& tags) { impl_->ModifyParticleTags(tags); }
// There is one slot for a field, so a second call before the step replaces the first. The impulse
// is capped with both axes scaled alike: force (4e10, 1e10) over a duration of 1 is multiplied by
// 0.25 and becomes (1e10, 2.5e9), which keeps its direction. Substeps share the duration: 0.1 over
// 20 substeps is 0.005 each. Values that are not finite add no field.
void World::AddForceField(glm::vec2 force, float duration, glm::vec2 center, float radius) {
  impl_->AddForceField(force, duration, center, radius);
}
BodyEmitterHandle World::CreateBodyEmitter() { return impl_->CreateBodyEmitter(); }
void World::EmitBodyEmitter(BodyEmitter* emitter) { impl_->EmitBodyEmitter(emitter); }
void World::ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines, bool eliminate_offset) {
  impl_->ExportDistanceAndPulleyConstraint(lines, eliminate_offset);
}
ColliderHandle World::CreateCollider(const Kinematics& kinematics, const Shape& shape,
                                     const CollisionParameter& parameter) {
  return impl_->CreateCollider(kinematics, shape, parameter);
}
ColliderHandle World::CreateNoSemanticsCollider(const Kinematics& kinematics, const Shape& shape,
                                                const CollisionParameter& parameter) {
  return impl_->CreateNoSemanticsCollider(kinematics, shape, parameter);
}
void World::InitializeColliderFromImage(const std::vector<int>& image, int width, int height,
                                        CollisionParameter parameter) {
  impl_->InitializeColliderFromImage(image, width, height, parameter);
}
void World::RemoveColliderById(int id) { impl_->RemoveColliderById(id); }
// Worked out from the current configuration, so the result can change after `SetWorldBoundary`;
// sizes kept from an earlier call must be fetched again.
glm::ivec2 World::GetColliderFineGridResolution() const {
  return impl_->GetColliderFineGridResolution();
}
void World::RemoveColliderInternal() { impl_->RemoveColliderInternal(); }
void World::UpdateColliders(float dt) { impl_->UpdateColliders(dt); }
void World::CreateWallColliders() { impl_->CreateWallColliders(); }
void World::AddColliderInternal(Collider* collider) { impl_->AddColliderInternal(collider); }
void World::ManipulateColliderInternal(Collider* collider, int is_delete) {
  impl_->ManipulateColliderInternal(collider, is_delete);
}
// `UpdateWorldOffset` calls this while looping over the collider map and then redraws the entries
// whose `is_added` is still set. The removal must therefore neither erase the entry nor clear that
// flag, or the loop would break or the collider would stay off the grid.
void World::RemoveColliderByIdInternal(int id) { impl_->RemoveColliderByIdInternal(id); }
TriggerHandle World::CreateTrigger(const Kinematics& kinematics, const Shape& shape) {
  return impl_->CreateTrigger(kinematics, shape);
}
TriggerHandle World::GetTriggerById(int id) { return impl_->GetTriggerById(id); }
void World::RemoveTriggerById(int id) { impl_->RemoveTriggerById(id); }
void World::RemoveTriggerInternal() { impl_->RemoveTriggerInternal(); }
int32_t World::TakeTriggerId() { return impl_->TakeTriggerId(); }
void World::UpdateTriggers(float dt) { impl_->UpdateTriggers(dt); }
void World::AddTriggerInternal(Trigger* trigger) { impl_->AddTriggerInternal(trigger); }
// Bound by the same rule as `RemoveColliderByIdInternal`: the offset change loops over the trigger
// map during these calls and relies on `is_added` afterwards to put each trigger back.
void World::RemoveTriggerByIdInternal(int id) { impl_->RemoveTriggerByIdInternal(id); }
void World::ReadBackTriggersInfo(std::vector<int>& out) { impl_->ReadBackTriggersInfo(out); }
void World::UpdateTriggerContacts() { impl_->UpdateTriggerContacts(); }
bool World::QueryTriggerOverlapped(TriggerHandle trigger) {
  return impl_->QueryTriggerOverlapped(trigger);
}
bool World::QueryTriggerActivated(TriggerHandle trigger) {
  return impl_->QueryTriggerActivated(trigger);
}
bool World::QueryTriggerDeactivated(TriggerHandle trigger) {
  return impl_->QueryTriggerDeactivated(trigger);
}
std::vector<int> World::QueryTriggerParticles(TriggerHandle trigger) {
  return impl_->QueryTriggerParticles(trigger);
}
std::vector<int> World::QueryTriggerBodies(TriggerHandle trigger) {
  return impl_->QueryTriggerBodies(trigger);
}
std::vector<int> World::QueryParticlesInShape(const Shape& shape, glm::vec2 center,
                                              float rotation) {
  return impl_->QueryParticlesInShape(shape, center, rotation);
}
int World::QueryNearestParticle(glm::vec2 point, float max_distance) {
  return impl_->QueryNearestParticle(point, max_distance);
}
std::vector<int> World::QueryBodyBodies(std::shared_ptr<Body> body) {
  return impl_->QueryBodyBodies(body);
}
std::vector<int> World::QueryBodyParticles(std::shared_ptr<Body> body) {
  return impl_->QueryBodyParticles(body);
}
bool World::QueryBodyBody(std::shared_ptr<Body> a, std::shared_ptr<Body> b) {
  return impl_->QueryBodyBody(a, b);
}
bool World::QueryBodyCollider(std::shared_ptr<Body> body, ColliderHandle collider) {
  return impl_->QueryBodyCollider(body, collider);
}
bool World::QueryBodyTrigger(std::shared_ptr<Body> body, TriggerHandle trigger) {
  return impl_->QueryBodyTrigger(body, trigger);
}
std::vector<int> World::QueryColliderBodies(ColliderHandle collider) {
  return impl_->QueryColliderBodies(collider);
}
std::vector<int> World::QueryColliderParticles(ColliderHandle collider) {
  return impl_->QueryColliderParticles(collider);
}
void World::MarchingSquares(float isovalue) { impl_->MarchingSquares(isovalue); }
void World::MarchingSquaresInt(int source, float isovalue) {
  impl_->MarchingSquaresInt(source, isovalue);
}
void World::ExportCollisionTexture(const TiTexture& texture, int y_flipped, float scale) {
  impl_->ExportCollisionTexture(texture, y_flipped, scale);
}
void World::ExportFineGridCollisionTexture(const TiTexture& texture, int y_flipped, float scale) {
  impl_->ExportFineGridCollisionTexture(texture, y_flipped, scale);
}
void World::ExportFineGridTriggerTexture(const TiTexture& texture, int y_flipped, float scale) {
  impl_->ExportFineGridTriggerTexture(texture, y_flipped, scale);
}
void World::ExportGridColliderSdfGradFineD2D(ti::NdArray<float>& destination, float line_length) {
  impl_->ExportGridColliderSdfGradFineD2D(destination, line_length);
}
void World::ExportElementIndicesD2D(ti::NdArray<unsigned int>& destination) {
  impl_->ExportElementIndicesD2D(destination);
}
void World::ExportParticlePositionsD2D(ti::NdArray<float>& destination, bool eliminate_offset) {
  impl_->ExportParticlePositionsD2D(destination, eliminate_offset);
}
// The caller shares ownership of the link, so it may outlive the world. A move points this same
// link at the new `World`, and destroying the implementation clears it, so a holder must expect a
// link that leads nowhere.
std::shared_ptr<const WorldLink> World::Link() const { return impl_->Link(); }
ti::Runtime& World::Runtime() { return impl_->Runtime(); }
// Refers to the implementation's own array, without a copy. After a move the reference stays valid
// but belongs to the world moved to; it dangles once that implementation is destroyed. The other
// array getters below work the same way.
const ti::NdArray<float>& World::GetParticlePositionNdArray() const {
  return impl_->GetParticlePositionNdArray();
}
const ti::NdArray<float>& World::GetParticleVelocityNdArray() const {
  return impl_->GetParticleVelocityNdArray();
}
const ti::NdArray<int>& World::GetParticleTagNdArray() const {
  return impl_->GetParticleTagNdArray();
}
const ti::NdArray<int>& World::GetParticleIdNdArray() const {
  return impl_->GetParticleIdNdArray();
}
const ti::NdArray<int>& World::GetParticleNumNdArray() const {
  return impl_->GetParticleNumNdArray();
}
const ti::NdArray<int>& World::GetElementIndicesNdarray() const {
  return impl_->GetElementIndicesNdarray();
}
const ti::NdArray<int>& World::GetGridColliderNumFineNdarray() const {
  return impl_->GetGridColliderNumFineNdarray();
}
const ti::NdArray<int>& World::GetGridTriggerIdFineNdarray() const {
  return impl_->GetGridTriggerIdFineNdarray();
}
const ti::NdArray<int>& World::GetGridTriggerStateNdarray() const {
  return impl_->GetGridTriggerStateNdarray();
}
// Returns the trigger list, not the grid's trigger states, which `GetGridTriggerStateNdarray`
// returns; the two names are easy to confuse.
const ti::NdArray<int>& World::GetTriggerStateNdarray() const {
  return impl_->GetTriggerStateNdarray();
}
// Copies the whole host vector on each call and does not read the device, so the values are those
// last stored on the host. Keep the result instead of calling this once per particle.
std::vector<glm::vec2> World::GetParticlePositionHostBuffer() const {
  return impl_->GetParticlePositionHostBuffer();
}
std::vector<glm::vec2> World::GetParticleVelocityHostBuffer() const {
  return impl_->GetParticleVelocityHostBuffer();
}
std::vector<int> World::GetParticleTagHostBuffer() const {
  return impl_->GetParticleTagHostBuffer();
}
std::vector<int> World::GetParticleIdHostBuffer() const { return impl_->GetParticleIdHostBuffer(); }
std::vector<int> World::GetParticleBodyIdHostBuffer() const {
  return impl_->GetParticleBodyIdHostBuffer();
}
int32_t World::ReadParticles(const ParticleArrays& out, int32_t capacity) const {
  return impl_->ReadParticles(out, capacity);
}
std::vector<ColliderHandle> World::GetColliders() { return impl_->GetColliders(); }
std::vector<TriggerHandle> World::GetTriggers() { return impl_->GetTriggers(); }
int32_t World::GetCurrentParticleCount() { return impl_->GetCurrentParticleCount(); }
int32_t World::GetGpuParticleCount() { return impl_->GetGpuParticleCount(); }
int32_t World::GetGpuElementCount() { return impl_->GetGpuElementCount(); }
void World::Debug() { impl_->Debug(); }

}  // namespace plumo
