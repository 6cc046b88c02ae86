/*
 * Turns the plain C records into the library's own value types and pins the records' memory layout
 * at compile time. The conversions keep no state and print nothing; each reads a record and
 * answers a new value. They differ in how they treat an enumeration value they do not know: a
 * shape becomes null, a mobility or a new body's material type falls back to a default, and the
 * other types pass through unchanged. Numeric fields are copied as they stand.
 */
#include "capi/value_records.hpp"

#include <cstddef>
#include <vector>

#include "kernels/constants.hpp"

namespace plumo {

// The C records are read by foreign callers at fixed offsets; keep them there.
static_assert(sizeof(PmVec2) == 8, "PmVec2 layout");
// The polygon's vertex pointer makes this layout depend on the pointer width, so the guarded
// checks bind only where pointers take 8 bytes. Alignment then puts data at 8 and vertices at 16,
// and 16 + 8 gives the 24.
static_assert(sizeof(void*) != 8 || sizeof(PmShape) == 24, "PmShape layout");
static_assert(offsetof(PmShape, type) == 0, "PmShape layout");
static_assert(sizeof(void*) != 8 || offsetof(PmShape, data) == 8, "PmShape layout");
static_assert(sizeof(void*) != 8 || offsetof(PmShape, data.polygon.vertices) == 16,
              "PmShape layout");
// Measured from the start of data, not of the record, so the check holds for any pointer width.
static_assert(offsetof(PmShape, data.box.half_extent.y) - offsetof(PmShape, data) == 4,
              "PmShape layout");
static_assert(offsetof(PmShape, data.ellipse.radius_b) - offsetof(PmShape, data) == 4,
              "PmShape layout");
static_assert(offsetof(PmShape, data.capsule.cap_radius) - offsetof(PmShape, data) == 4,
              "PmShape layout");
static_assert(offsetof(PmShape, data.polygon.n_vertices) == offsetof(PmShape, data),
              "PmShape layout");

static_assert(sizeof(PmKinematics) == 28, "PmKinematics layout");
static_assert(offsetof(PmKinematics, center) == 0, "PmKinematics layout");
static_assert(offsetof(PmKinematics, rotation) == 8, "PmKinematics layout");
static_assert(offsetof(PmKinematics, linear_velocity) == 12, "PmKinematics layout");
static_assert(offsetof(PmKinematics, angular_velocity) == 20, "PmKinematics layout");
static_assert(offsetof(PmKinematics, mobility) == 24, "PmKinematics layout");
// KinematicsFromRecord copies field by field and would survive a mismatch; only a byte-wise copy
// between the two types depends on this.
static_assert(offsetof(Kinematics, rotation) == 8 && offsetof(Kinematics, linear_velocity) == 12 &&
                  offsetof(Kinematics, angular_velocity) == 20 &&
                  offsetof(Kinematics, mobility) == 24,
              "Kinematics must be byte-identical to PmKinematics");

static_assert(sizeof(PmMaterial) == 16, "PmMaterial layout");
static_assert(offsetof(PmMaterial, type) == 0, "PmMaterial layout");
static_assert(offsetof(PmMaterial, density) == 4, "PmMaterial layout");
static_assert(offsetof(PmMaterial, youngs_modulus) == 8, "PmMaterial layout");
static_assert(offsetof(PmMaterial, poisson_ratio) == 12, "PmMaterial layout");
static_assert(offsetof(Material, density) == 4 && offsetof(Material, youngs_modulus) == 8 &&
                  offsetof(Material, poisson_ratio) == 12,
              "Material must be byte-identical to PmMaterial");

static_assert(sizeof(PmCollisionParameter) == 12, "PmCollisionParameter layout");
static_assert(offsetof(PmCollisionParameter, friction_coeff) == 4, "PmCollisionParameter layout");
static_assert(offsetof(PmCollisionParameter, restitution_coeff) == 8,
              "PmCollisionParameter layout");

// pm_manipulate_particles_in_trigger hands its callback a contiguous array of these, so the size
// is also the stride: record i starts at byte 28 * i.
static_assert(sizeof(PmParticle) == 28, "PmParticle layout");
static_assert(offsetof(PmParticle, id) == 0, "PmParticle layout");
static_assert(offsetof(PmParticle, x) == 4 && offsetof(PmParticle, y) == 8, "PmParticle layout");
static_assert(offsetof(PmParticle, vx) == 12 && offsetof(PmParticle, vy) == 16,
              "PmParticle layout");
static_assert(offsetof(PmParticle, tag) == 20, "PmParticle layout");
static_assert(offsetof(PmParticle, remove) == 24, "PmParticle layout");

namespace {

// A NULL vertex pointer with a positive count cannot be read, so it yields an empty ring like a
// count of zero or less; either way the polygon produces no particles.
std::vector<glm::vec2> RingFromRecord(const PmPolygonShape& polygon) {
  std::vector<glm::vec2> ring;
  // The count has to be tested before the cast below: -1 as a size_t would ask reserve for an
  // enormous ring.
  if (polygon.n_vertices <= 0 || polygon.vertices == nullptr) return ring;
  ring.reserve(static_cast<size_t>(polygon.n_vertices));
  for (int32_t i = 0; i < polygon.n_vertices; ++i)
    ring.push_back(Vec2FromRecord(polygon.vertices[i]));
  return ring;
}

}  // namespace

// Reads only the union member that the type names, since the members share the same bytes. The
// caller owns the result and has to test it for null before use.
std::unique_ptr<Shape> ShapeFromRecord(const PmShape& record) {
  switch (record.type) {
    case PM_SHAPE_TYPE_BOX:
      return std::make_unique<BoxShape>(Vec2FromRecord(record.data.box.half_extent));
    case PM_SHAPE_TYPE_CIRCLE: return std::make_unique<CircleShape>(record.data.circle.radius);
    case PM_SHAPE_TYPE_ELLIPSE:
      return std::make_unique<EllipseShape>(record.data.ellipse.radius_a,
                                            record.data.ellipse.radius_b);
    case PM_SHAPE_TYPE_CAPSULE:
      return std::make_unique<CapsuleShape>(record.data.capsule.rect_half_length,
                                            record.data.capsule.cap_radius);
    case PM_SHAPE_TYPE_POLYGON:
      // The vertices are copied into a new ring, so the shape does not depend on the caller's
      // array after the call.
      return std::make_unique<PolygonShape>(RingFromRecord(record.data.polygon));
    default: return nullptr;
  }
}

Kinematics KinematicsFromRecord(const PmKinematics& record) {
  // The range is tested before the cast, so a value such as -1 becomes Static instead of an
  // unnamed enumerator; the velocities are still copied in that case.
  const bool known = record.mobility >= 0 && record.mobility < constants::kMobilityCount;
  const Mobility mobility = known ? static_cast<Mobility>(record.mobility) : Mobility::Static;
  return Kinematics(Vec2FromRecord(record.center), record.rotation,
                    Vec2FromRecord(record.linear_velocity), record.angular_velocity, mobility);
}

// Differs from MaterialForSetBodyMaterial only in the type: -1 becomes Elastic here and stays -1
// there.
Material MaterialForBodyCreation(const PmMaterial& record) {
  const bool known = record.type >= 0 && record.type < constants::kMaterialTypeCount;
  const MaterialType type = known ? static_cast<MaterialType>(record.type) : MaterialType::Elastic;
  return Material(type, record.density, record.youngs_modulus, record.poisson_ratio);
}

Material MaterialForSetBodyMaterial(const PmMaterial& record) {
  // An unknown type reaches the device as it is and there matches none of the models.
  return Material(static_cast<MaterialType>(record.type), record.density, record.youngs_modulus,
                  record.poisson_ratio);
}

// pm_create_world_with_walls converts its wall parameters through here, so an unknown type reaches
// the world configuration too.
CollisionParameter CollisionParameterFromRecord(const PmCollisionParameter& record) {
  return CollisionParameter(static_cast<CollisionType>(record.type), record.friction_coeff,
                            record.restitution_coeff);
}

}  // namespace plumo
