/*
 * Reads a world's particles once, sorts them by body and measures them. The constructor does the
 * reading and grouping; the queries then work on that stored data and don't go back to the world,
 * so a new step needs a new BodyParticles. The free functions reduce a list of points to a box or
 * a mean, and Verdicts gathers the messages of failed checks into one text.
 */
#include "scene_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace samples {

BodyParticles::BodyParticles(const plumo::World& world) {
  frame_.Read(world);
  // The inner map sorts by particle id: read as ids 7, 3, 5, a body's points come out as 3, 5, 7,
  // the order MeshArea relies on.
  std::unordered_map<int, std::map<int32_t, glm::vec2>> by_id;
  for (size_t i = 0; i < frame_.positions.size(); ++i)
    by_id[frame_.body_ids[i]][frame_.ids[i]] = frame_.positions[i];
  for (const auto& [body, points] : by_id) {
    std::vector<glm::vec2>& out = by_body_[body];
    for (const auto& [id, p] : points) out.push_back(p);
  }
}

const std::vector<glm::vec2>& BodyParticles::Of(int body_id) const {
  // Static, so the reference returned for an unknown body outlives the call; other references last
  // only as long as this object.
  static const std::vector<glm::vec2> none;
  const auto found = by_body_.find(body_id);
  return found == by_body_.end() ? none : found->second;
}

std::vector<glm::vec2> BodyParticles::OfMaterial(
    const std::unordered_map<int, plumo::MaterialType>& materials, plumo::MaterialType type) const {
  std::vector<glm::vec2> points;
  for (const auto& [body, positions] : by_body_) {
    const auto material = materials.find(body);
    if (material != materials.end() && material->second == type)
      points.insert(points.end(), positions.begin(), positions.end());
  }
  return points;
}

float BodyParticles::MeshArea(const demo::Wireframe& mesh) const {
  const std::vector<glm::vec2>& v = Of(mesh.body_id);
  double area = 0.0;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const int a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
    if (std::max({a, b, c}) >= static_cast<int>(v.size())) return 0.0f;  // particles gone
    const glm::vec2 u = v[b] - v[a], w = v[c] - v[a];
    // The absolute value lets a triangle turned inside out still add area instead of cancelling
    // its neighbours'.
    area += 0.5 * std::fabs(u.x * w.y - u.y * w.x);
  }
  return static_cast<float>(area);
}

bool BodyParticles::AllFinite() const {
  return std::all_of(frame_.positions.begin(), frame_.positions.end(),
                     [](glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

Bounds BoundsOf(const std::vector<glm::vec2>& points) {
  Bounds b;
  for (const glm::vec2& p : points) {
    b.low = glm::min(b.low, p);
    b.high = glm::max(b.high, p);
  }
  return b;
}

glm::vec2 MeanOf(const std::vector<glm::vec2>& points) {
  glm::vec2 sum(0.0f);
  for (const glm::vec2& p : points) sum += p;
  return points.empty() ? sum : sum / static_cast<float>(points.size());
}

void Verdicts::Expect(bool holds, const std::string& failure) {
  if (holds) return;
  if (!text_.empty()) text_ += "\n";
  text_ += failure;
}

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace samples
