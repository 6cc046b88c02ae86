// Value types of the interface: shapes and their clones, kinematics, materials, and the
// conversions of their C records.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/value_records.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/object.hpp"
#include "plumo/shapes.hpp"

namespace plumo {
namespace {

// Every field of a concrete shape, flattened, so that shapes of any type compare as one list.
std::vector<float> ShapeFields(const Shape& shape) {
  // The concrete type is found with dynamic_cast, not with GetShapeType, so a wrong type tag
  // cannot mislead the comparison. The list itself carries no type: an ellipse and a capsule that
  // both hold 0.02 and 0.01 flatten to the same two floats, which is why the tests compare the
  // type separately.
  if (auto* box = dynamic_cast<const BoxShape*>(&shape))
    return {box->half_extent.x, box->half_extent.y};
  if (auto* circle = dynamic_cast<const CircleShape*>(&shape)) return {circle->radius};
  if (auto* ellipse = dynamic_cast<const EllipseShape*>(&shape))
    return {ellipse->radius_a, ellipse->radius_b};
  if (auto* capsule = dynamic_cast<const CapsuleShape*>(&shape))
    return {capsule->rect_half_length, capsule->cap_radius};
  std::vector<float> fields;
  // The reference form of dynamic_cast throws std::bad_cast when the shape is none of the five
  // known classes, so a new shape class has to be added here before it can be tested. A polygon
  // without vertices gives an empty list.
  for (const glm::vec2& v : dynamic_cast<const PolygonShape&>(shape).vertices) {
    fields.push_back(v.x);
    fields.push_back(v.y);
  }
  return fields;
}

// ---- Shapes -------------------------------------------------------------------------------------

struct ShapeDefaultCase {
  std::string name;
  // Holds a factory instead of a ready shape because test parameters must be copyable and a
  // unique_ptr is not. It also gives the test a newly built object.
  std::function<std::unique_ptr<Shape>()> make_default;
  ShapeType type;
  std::vector<float> fields;
};

class ShapeDefaultsTest : public ::testing::TestWithParam<ShapeDefaultCase> {};

TEST_P(ShapeDefaultsTest, DefaultConstructorSetsTypeAndFields) {
  const ShapeDefaultCase& c = GetParam();
  std::unique_ptr<Shape> shape = c.make_default();
  EXPECT_EQ(shape->GetShapeType(), c.type);
  // Exact float comparison works because both sides come from the same literals, with no
  // arithmetic in between.
  EXPECT_EQ(ShapeFields(*shape), c.fields);
}

// The case name becomes the suffix of the test name, so it must be unique and made of letters and
// digits. Ellipse and Capsule share the default sizes 0.02 and 0.01, so GetShapeType is what tells
// their cases apart. A default polygon has no vertices at all.
INSTANTIATE_TEST_SUITE_P(
    AllShapes, ShapeDefaultsTest,
    ::testing::Values(
        ShapeDefaultCase{
            "Box", [] { return std::make_unique<BoxShape>(); }, ShapeType::Box, {0.01f, 0.01f}},
        ShapeDefaultCase{
            "Circle", [] { return std::make_unique<CircleShape>(); }, ShapeType::Circle, {0.01f}},
        ShapeDefaultCase{"Ellipse",
                         [] { return std::make_unique<EllipseShape>(); },
                         ShapeType::Ellipse,
                         {0.02f, 0.01f}},
        ShapeDefaultCase{"Capsule",
                         [] { return std::make_unique<CapsuleShape>(); },
                         ShapeType::Capsule,
                         {0.02f, 0.01f}},
        ShapeDefaultCase{
            "Polygon", [] { return std::make_unique<PolygonShape>(); }, ShapeType::Polygon, {}}),
    [](const auto& info) { return info.param.name; });

struct ShapeCloneCase {
  std::string name;
  std::function<std::unique_ptr<Shape>()> make;  // a shape built with the value constructor
  ShapeType type;
  // Receives the clone as a plain Shape and casts it down without a check, so make and mutate of
  // one case must name the same class.
  std::function<void(Shape&)> mutate;  // changes every field of that concrete type
};

class ShapeCloneTest : public ::testing::TestWithParam<ShapeCloneCase> {};

TEST_P(ShapeCloneTest, CloneHasSameTypeAndFields) {
  std::unique_ptr<Shape> original = GetParam().make();
  std::unique_ptr<Shape> copy = original->clone();
  // Stops the test here on a null clone, since the following lines dereference it.
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original.get());
  // typeid applied to a reference to a polymorphic class gives the dynamic type. A clone built as
  // another class would therefore be noticed even if its type tag had been copied correctly.
  const Shape& copied = *copy;
  const Shape& source = *original;
  EXPECT_EQ(typeid(copied), typeid(source));
  EXPECT_EQ(copy->GetShapeType(), GetParam().type);
  EXPECT_EQ(ShapeFields(*copy), ShapeFields(*original));
}

TEST_P(ShapeCloneTest, MutatingCloneLeavesOriginal) {
  std::unique_ptr<Shape> original = GetParam().make();
  // The fields are captured before clone() runs, so a clone that altered its source would fail the
  // last comparison too.
  const std::vector<float> before = ShapeFields(*original);
  std::unique_ptr<Shape> copy = original->clone();
  GetParam().mutate(*copy);
  // Shows that mutate really had an effect; without this, a mutate that did nothing would make the
  // next check pass for no reason.
  EXPECT_NE(ShapeFields(*copy), before);
  EXPECT_EQ(ShapeFields(*original), before);
  EXPECT_EQ(original->GetShapeType(), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    AllShapes, ShapeCloneTest,
    ::testing::Values(
        ShapeCloneCase{"Box", [] { return std::make_unique<BoxShape>(glm::vec2(0.3f, 0.1f)); },
                       ShapeType::Box,
                       [](Shape& s) {
                         static_cast<BoxShape&>(s).half_extent = {1.0f, 2.0f};
                       }},
        ShapeCloneCase{"Circle", [] { return std::make_unique<CircleShape>(0.25f); },
                       ShapeType::Circle,
                       [](Shape& s) { static_cast<CircleShape&>(s).radius = 4.0f; }},
        ShapeCloneCase{"Ellipse", [] { return std::make_unique<EllipseShape>(0.5f, 0.2f); },
                       ShapeType::Ellipse,
                       [](Shape& s) {
                         auto& e = static_cast<EllipseShape&>(s);
                         e.radius_a = 3.0f;
                         e.radius_b = 4.0f;
                       }},
        ShapeCloneCase{"Capsule", [] { return std::make_unique<CapsuleShape>(0.4f, 0.05f); },
                       ShapeType::Capsule,
                       [](Shape& s) {
                         auto& c = static_cast<CapsuleShape&>(s);
                         c.rect_half_length = 3.0f;
                         c.cap_radius = 4.0f;
                       }},
        ShapeCloneCase{"Polygon",
                       [] {
                         return std::make_unique<PolygonShape>(
                             std::vector<glm::vec2>{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}});
                       },
                       ShapeType::Polygon,
                       [](Shape& s) {
                         // Changes an existing vertex as well as the vertex count, so the clone is
                         // tested for sharing elements and for sharing the container.
                         auto& p = static_cast<PolygonShape&>(s);
                         p.vertices[0] = {5.0f, 5.0f};
                         p.vertices.push_back({2.0f, 2.0f});
                       }}),
    [](const auto& info) { return info.param.name; });

// Covers the copy constructor and copy assignment, which are separate from the clone() path tested
// above. Emptying one copy and editing a vertex of the other must both leave the three original
// vertices alone.
TEST(ShapeCopy, PolygonCopyOwnsItsRing) {
  PolygonShape original({{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}});
  PolygonShape copy(original);
  copy.vertices.clear();
  EXPECT_EQ(original.vertices.size(), 3u);

  PolygonShape assigned;
  assigned = original;
  assigned.vertices[1].x = 9.0f;
  EXPECT_EQ(original.vertices[1].x, 1.0f);
  EXPECT_EQ(assigned.GetShapeType(), ShapeType::Polygon);
}

// Checks just the destination: it has all three vertices and the polygon tag. The state of the
// moved-from polygon is not part of what this test fixes.
TEST(ShapeCopy, PolygonMoveTakesTheRing) {
  PolygonShape source({{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}});
  PolygonShape moved(std::move(source));
  EXPECT_EQ(moved.vertices.size(), 3u);
  EXPECT_EQ(moved.GetShapeType(), ShapeType::Polygon);
}

// Assigning through Shape& reaches just the base part of both objects. The box ends up tagged
// Circle while it is still a BoxShape with half extents 0.3 and 0.4, so after such an assignment
// the tag and the dynamic type disagree. To copy a whole shape, use clone() or assign through the
// concrete type.
TEST(ShapeCopy, AssignmentThroughBaseCopiesShapeTypeOnly) {
  BoxShape box(glm::vec2(0.3f, 0.4f));
  const CircleShape circle(0.7f);
  static_cast<Shape&>(box) = circle;
  EXPECT_EQ(box.GetShapeType(), ShapeType::Circle);
  EXPECT_EQ(box.half_extent, glm::vec2(0.3f, 0.4f));
}

// ---- Kinematics, materials, objects -------------------------------------------------------------

TEST(KinematicsDefaults, AllBytesZeroMeansStaticAtOrigin) {
  // The comparison covers the raw bytes of the whole struct, so it is stricter than comparing
  // fields: floats must be positive zero, Mobility::Static must have the value 0, and any padding
  // must be zero as well. A new field with a non-zero default breaks it.
  const Kinematics k;
  unsigned char zeros[sizeof(Kinematics)] = {};
  EXPECT_EQ(std::memcmp(&k, zeros, sizeof(Kinematics)), 0);
  EXPECT_EQ(k.mobility, Mobility::Static);
}

TEST(KinematicsDefaults, ValueConstructorKeepsFieldOrder) {
  // The two vectors differ from each other, as do the two scalars, so swapping center with
  // linear_velocity or rotation with angular_velocity in the constructor would show up. The
  // compiler would accept such a swap, as the types match.
  const Kinematics k({1.0f, 2.0f}, 0.5f, {3.0f, 4.0f}, -1.5f, Mobility::Kinematic);
  EXPECT_EQ(k.center, glm::vec2(1.0f, 2.0f));
  EXPECT_EQ(k.rotation, 0.5f);
  EXPECT_EQ(k.linear_velocity, glm::vec2(3.0f, 4.0f));
  EXPECT_EQ(k.angular_velocity, -1.5f);
  EXPECT_EQ(k.mobility, Mobility::Kinematic);
}

TEST(MaterialDefaults, ElasticWithUnitDensity) {
  const Material m;
  EXPECT_EQ(m.type, MaterialType::Elastic);
  EXPECT_EQ(m.density, 1.0f);
  EXPECT_EQ(m.youngs_modulus, 1000.0f);
  EXPECT_EQ(m.poisson_ratio, 0.2f);
}

TEST(MaterialDefaults, ValueConstructorKeepsFieldOrder) {
  // The three floats are all different and none equals its default, so a swapped or dropped
  // argument is detected.
  const Material m(MaterialType::Sand, 2.0f, 50.0f, 0.3f);
  EXPECT_EQ(m.type, MaterialType::Sand);
  EXPECT_EQ(m.density, 2.0f);
  EXPECT_EQ(m.youngs_modulus, 50.0f);
  EXPECT_EQ(m.poisson_ratio, 0.3f);
}

TEST(ObjectDefaults, NotInitialized) { EXPECT_FALSE(Object{}.is_initialized); }

// ---- C records ----------------------------------------------------------------------------------

const PmVec2 kTriangle[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.25f}};

// Takes the type as a plain integer so that cases can also build records with numbers that name no
// shape. For a circle, b lands in a slot the circle does not use: the Circle case passes 9.0 there
// and expects the single field 0.05.
PmShape ShapeRecord(int32_t type, float a, float b) {
  PmShape record{};
  record.type = type;
  record.data.ellipse.radius_a = a;  // every non-polygon member keeps its floats at 8 and 12
  record.data.ellipse.radius_b = b;
  return record;
}

// Stores the pointer without copying the vertices, so the array must outlive the record; kTriangle
// does, being at namespace scope. The count is passed on as given, even if it is negative or does
// not match the array.
PmShape PolygonRecord(int32_t count, const PmVec2* vertices) {
  PmShape record{};
  record.type = PM_SHAPE_TYPE_POLYGON;
  record.data.polygon.n_vertices = count;
  record.data.polygon.vertices = vertices;
  return record;
}

struct ShapeRecordCase {
  std::string name;
  PmShape record;
  // When this is false the conversion must return null, and type and fields are not looked at; the
  // unknown-type cases fill them with Box and an empty list just to complete the struct.
  bool builds;
  ShapeType type;
  std::vector<float> fields;
};

class ShapeRecordTest : public ::testing::TestWithParam<ShapeRecordCase> {};

TEST_P(ShapeRecordTest, BuildsTheNamedShape) {
  const ShapeRecordCase& c = GetParam();
  std::unique_ptr<Shape> shape = ShapeFromRecord(c.record);
  if (!c.builds) {
    EXPECT_EQ(shape, nullptr);
    return;
  }
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetShapeType(), c.type);
  EXPECT_EQ(ShapeFields(*shape), c.fields);
}

// An unknown type yields no shape, while a polygon record with bad contents still yields a
// polygon, only an empty one: a count of 0, a count of -5 and a null vertex pointer all end that
// way. A count of 2 on the three-vertex triangle takes the first two vertices, giving 0, 0, 0.5,
// 0.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ShapeRecordTest,
    ::testing::Values(
        ShapeRecordCase{"Box", ShapeRecord(0, 0.3f, 0.1f), true, ShapeType::Box, {0.3f, 0.1f}},
        ShapeRecordCase{"Circle", ShapeRecord(1, 0.05f, 9.0f), true, ShapeType::Circle, {0.05f}},
        ShapeRecordCase{
            "Ellipse", ShapeRecord(2, 0.2f, 0.1f), true, ShapeType::Ellipse, {0.2f, 0.1f}},
        ShapeRecordCase{
            "Capsule", ShapeRecord(3, 0.4f, 0.05f), true, ShapeType::Capsule, {0.4f, 0.05f}},
        ShapeRecordCase{"Polygon",
                        PolygonRecord(3, kTriangle),
                        true,
                        ShapeType::Polygon,
                        {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.25f}},
        ShapeRecordCase{"PolygonPrefix",
                        PolygonRecord(2, kTriangle),
                        true,
                        ShapeType::Polygon,
                        {0.0f, 0.0f, 0.5f, 0.0f}},
        ShapeRecordCase{
            "PolygonZeroCount", PolygonRecord(0, kTriangle), true, ShapeType::Polygon, {}},
        ShapeRecordCase{
            "PolygonNegativeCount", PolygonRecord(-5, kTriangle), true, ShapeType::Polygon, {}},
        ShapeRecordCase{
            "PolygonNullVertices", PolygonRecord(3, nullptr), true, ShapeType::Polygon, {}},
        ShapeRecordCase{"UnknownType5", ShapeRecord(5, 0.1f, 0.1f), false, ShapeType::Box, {}},
        ShapeRecordCase{
            "UnknownTypeNegative", ShapeRecord(-1, 0.1f, 0.1f), false, ShapeType::Box, {}}),
    [](const auto& info) { return info.param.name; });

struct KinematicsRecordCase {
  int32_t mobility;
  Mobility expected;
};

class KinematicsRecordTest : public ::testing::TestWithParam<KinematicsRecordCase> {};

// Mobility is matched as a whole number, not as a set of bits: 5 contains the bit for 1 but must
// become Static, not Dynamic. Anything outside 0 to 2, including -1, falls back to Static, while
// the float fields are carried over unchanged.
TEST_P(KinematicsRecordTest, CopiesFloatsAndMapsMobility) {
  const PmKinematics record{{1.0f, -2.0f}, 0.75f, {3.0f, 4.5f}, -6.0f, GetParam().mobility};
  const Kinematics k = KinematicsFromRecord(record);
  EXPECT_EQ(k.center, glm::vec2(1.0f, -2.0f));
  EXPECT_EQ(k.rotation, 0.75f);
  EXPECT_EQ(k.linear_velocity, glm::vec2(3.0f, 4.5f));
  EXPECT_EQ(k.angular_velocity, -6.0f);
  EXPECT_EQ(k.mobility, GetParam().expected);
}

// 4 is the device's out-of-domain bit; it never reaches a host-side Kinematics.
INSTANTIATE_TEST_SUITE_P(Mobilities, KinematicsRecordTest,
                         ::testing::Values(KinematicsRecordCase{0, Mobility::Static},
                                           KinematicsRecordCase{1, Mobility::Dynamic},
                                           KinematicsRecordCase{2, Mobility::Kinematic},
                                           KinematicsRecordCase{3, Mobility::Static},
                                           KinematicsRecordCase{4, Mobility::Static},
                                           KinematicsRecordCase{5, Mobility::Static},
                                           KinematicsRecordCase{-1, Mobility::Static}));

// One input type with two expected results, because creating a body and changing the material of
// an existing body treat unknown types differently. Types 0 to 4 pass through both unchanged.
struct MaterialRecordCase {
  int32_t type;
  int32_t type_when_created;
  int32_t type_when_set;
};

class MaterialRecordTest : public ::testing::TestWithParam<MaterialRecordCase> {};

// On creation a type outside 0 to 4 becomes 1, so 5, 7 and -1 all end up as 1. The other fields of
// the record are kept even when the type is replaced.
TEST_P(MaterialRecordTest, CreationMapsUnknownTypesToElastic) {
  const PmMaterial record{GetParam().type, 2.5f, 40.0f, 0.35f};
  const Material m = MaterialForBodyCreation(record);
  EXPECT_EQ(static_cast<int32_t>(m.type), GetParam().type_when_created);
  EXPECT_EQ(m.density, 2.5f);
  EXPECT_EQ(m.youngs_modulus, 40.0f);
  EXPECT_EQ(m.poisson_ratio, 0.35f);
}

// Here the number is kept as it came, so 7 stays 7 and -1 stays -1. Code that reads a material set
// this way must be ready for a type outside the known range.
TEST_P(MaterialRecordTest, SetBodyMaterialKeepsTypeUnchanged) {
  const PmMaterial record{GetParam().type, 2.5f, 40.0f, 0.35f};
  const Material m = MaterialForSetBodyMaterial(record);
  // Compared as integers because the result may hold a number outside the known material types.
  EXPECT_EQ(static_cast<int32_t>(m.type), GetParam().type_when_set);
  EXPECT_EQ(m.density, 2.5f);
  EXPECT_EQ(m.youngs_modulus, 40.0f);
  EXPECT_EQ(m.poisson_ratio, 0.35f);
}

INSTANTIATE_TEST_SUITE_P(Types, MaterialRecordTest,
                         ::testing::Values(MaterialRecordCase{0, 0, 0}, MaterialRecordCase{1, 1, 1},
                                           MaterialRecordCase{2, 2, 2}, MaterialRecordCase{3, 3, 3},
                                           MaterialRecordCase{4, 4, 4}, MaterialRecordCase{5, 1, 5},
                                           MaterialRecordCase{7, 1, 7},
                                           MaterialRecordCase{-1, 1, -1}));

// Both components are exactly representable as floats, so exact equality is valid, and their
// different values and signs would expose swapped components.
TEST(Vec2Record, RoundTrip) {
  const PmVec2 record = Vec2ToRecord(glm::vec2(1.5f, -2.5f));
  EXPECT_EQ(record.x, 1.5f);
  EXPECT_EQ(record.y, -2.5f);
  EXPECT_EQ(Vec2FromRecord(record), glm::vec2(1.5f, -2.5f));
}

}  // namespace
}  // namespace plumo
