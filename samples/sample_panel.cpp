/*
 * Draws the samples' side panel with Dear ImGui, which rebuilds its widgets on each call of
 * DrawPanel. The world's settings are read from the world each time into local copies and written
 * back only when a widget reports an edit, so the world stays their one owner. Run controls, spawn
 * settings and mouse sliders edit PanelState and MouseTools in place. A scene change or restart is
 * only requested here: the app acts on it on its next pass, before it steps. SpawnBody and Measure
 * are called by the app and the mouse rather than by the panel's widgets.
 */
#include "sample_panel.hpp"

#include <algorithm>

namespace samples {

namespace {

// Indexed by the integer value of plumo::MaterialType, because the combo's index is cast straight
// to that enum: the order must follow the enum's, and the count passed to the combo must match.
const char* const kMaterialNames[] = {"water (fluid)", "jelly (elastic)", "snow", "sand"};

// Needs scene_index to be a valid index into scenes. The names are borrowed from the scenes just
// for the combo call, and the choice goes to a local so that the current index stays as it is
// until the app switches.
void RunControls(PanelState& panel, const std::vector<std::unique_ptr<Scene>>& scenes,
                 int scene_index) {
  int chosen = scene_index;
  std::vector<const char*> names;
  for (const auto& scene : scenes) names.push_back(scene->Name());
  if (ImGui::Combo("scene", &chosen, names.data(), static_cast<int>(names.size())))
    panel.next_scene = chosen;
  ImGui::TextWrapped("%s", scenes[scene_index]->Description());
  if (ImGui::Button(panel.paused ? "run (space)" : "pause (space)")) panel.paused = !panel.paused;
  ImGui::SameLine();
  // The app tests this flag beside the pause flag and clears it after the step, so while running
  // it adds no extra step.
  if (ImGui::Button("step (S)")) panel.step_once = true;
  ImGui::SameLine();
  if (ImGui::Button("restart (R)")) panel.restart = true;
  ImGui::SameLine();
  // May be one past the last scene, which the app wraps: with 5 scenes, index 4 asks for 5, and (5
  // + 5) % 5 gives 0.
  if (ImGui::Button("next (N)")) panel.next_scene = scene_index + 1;
  ImGui::Checkbox("particles (P)", &panel.show_particles);
}

void WorldSettings(plumo::World& world) {
  const plumo::WorldConfig config = world.GetWorldConfig();
  // The world keeps seconds and the slider shows milliseconds: 0.0005 s appears as 0.50, and an
  // edit to 2.0 is written back as 0.002 s.
  float substep_ms = 1000.0f * config.substep_dt;
  if (ImGui::SliderFloat("substep (ms)", &substep_ms, 0.1f, 2.0f, "%.2f"))
    world.SetSubstepTimeStep(1e-3f * substep_ms);
  const plumo::SubstepSettings substeps = world.GetSubstepSettings();
  bool adaptive = substeps.adaptive;
  if (ImGui::Checkbox("adaptive substeps (the slider is then their ceiling)", &adaptive))
    world.SetAdaptiveSubsteps(adaptive);
  // Tests the local copy the checkbox has just changed, so the slider appears or goes in the same
  // frame as the click.
  if (adaptive) {
    float courant = substeps.courant_number;
    if (ImGui::SliderFloat("Courant number", &courant, 0.05f, 1.0f, "%.2f"))
      world.SetSubstepCourantNumber(courant);
  }
  const plumo::FrameSubsteps last = world.GetLastFrameSubsteps();
  ImGui::Text("last frame: %d substeps of %.3f ms", last.count, 1000.0f * last.substep_dt);
  glm::vec2 gravity = config.gravity;
  // Edits two floats starting at x, which relies on y lying directly after it in glm::vec2.
  if (ImGui::SliderFloat2("gravity", &gravity.x, -20.0f, 20.0f, "%.1f")) world.SetGravity(gravity);
}

void MaterialSettings(PanelState& panel, plumo::World& world, SceneContent& content) {
  if (ImGui::Combo("material", &panel.spawn_type, kMaterialNames, 4)) {
    // A new type replaces the whole material with that type's sample values, dropping earlier
    // slider edits.
    panel.spawn_material = SampleMaterial(static_cast<plumo::MaterialType>(panel.spawn_type));
  }
  panel.spawn_material.type = static_cast<plumo::MaterialType>(panel.spawn_type);
  ImGui::SliderFloat("density", &panel.spawn_material.density, 0.2f, 20.0f, "%.1f");
  ImGui::SliderFloat("Young's modulus (Pa)", &panel.spawn_material.youngs_modulus, 50.0f, 2.0e4f,
                     "%.0f", ImGuiSliderFlags_Logarithmic);
  ImGui::SliderFloat("Poisson's ratio", &panel.spawn_material.poisson_ratio, 0.0f, 0.45f, "%.2f");
  ImGui::SliderFloat("spawn radius", &panel.spawn_radius, 0.02f, 0.1f, "%.2f");
  ImGui::Checkbox("spawn a triangle mesh", &panel.spawn_mesh);
  if (ImGui::Button("give every body of this type these values")) {
    for (const auto& body : content.bodies) {
      // Skips null handles and negative ids, then matches on the type. Matching bodies get the
      // whole spawn material, not just the value edited last.
      if (body && body->GetBodyId() >= 0 && body->material.type == panel.spawn_material.type)
        world.SetBodyMaterialById(body->GetBodyId(), panel.spawn_material);
    }
  }
}

void PhaseRow(const char* name, const plumo::PhaseTime& time, bool device) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(name);
  ImGui::TableNextColumn();
  ImGui::Text("%.2f", time.host_ms);
  ImGui::TableNextColumn();
  // With device timing off the field holds 0, which would read as a measurement, so a dash is
  // shown.
  if (device) {
    ImGui::Text("%.2f", time.device_ms);
  } else {
    ImGui::TextUnformatted("-");
  }
}

void Profile(PanelState& panel, plumo::World& world) {
  ImGui::Text("%.1f frames per second", panel.frames_per_second);
  if (ImGui::Checkbox("time the device (waits after each phase)", &panel.device_times))
    world.SetProfileDeviceTimes(panel.device_times);
  const plumo::WorldProfile p = world.GetProfile();
  if (ImGui::BeginTable("profile", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
    ImGui::TableSetupColumn("phase");
    ImGui::TableSetupColumn("host ms");
    ImGui::TableSetupColumn("device ms");
    ImGui::TableHeadersRow();
    // The rows follow the profile's own flag, not the checkbox: after a click the last frame's
    // figures may still be from before the change.
    PhaseRow("update", p.update, p.device_timed);
    PhaseRow("lifetime", p.lifetime, p.device_timed);
    PhaseRow("substeps", p.substeps, p.device_timed);
    PhaseRow("read-back", p.read_back, p.device_timed);
    PhaseRow("queries", p.queries, p.device_timed);
    PhaseRow("frame", p.frame, p.device_timed);
    // Belongs inside the condition: ImGui wants EndTable only when BeginTable returned true.
    ImGui::EndTable();
  }
  ImGui::Text("substeps %d  dispatches %d", p.substep_count, p.dispatch_count);
  ImGui::Text("particles %d  bodies %d", p.particle_count, p.body_count);
  ImGui::Text("colliders %d  triggers %d", p.collider_count, p.trigger_count);
}

void TriggerStates(plumo::World& world) {
  for (const plumo::TriggerHandle& trigger : world.GetTriggers()) {
    ImGui::Text("trigger %d: %s, %zu particles", trigger->id,
                world.QueryTriggerOverlapped(trigger) ? "touched" : "free",
                world.QueryTriggerParticles(trigger).size());
  }
}

}  // namespace

void PanelState::Measure(float seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative times.
  if (!(seconds > 0.0f)) return;
  const float rate = 1.0f / seconds;
  // An average over the last half second or so of frames (30 at 60 per second).
  const float weight = std::min(1.0f, seconds / 0.5f);
  // The first frame sets the average directly, since 0 means no value yet. After that, a frame of
  // 1/30 s has weight 0.067 and moves an average of 60 to about 58; one of half a second or longer
  // replaces it.
  frames_per_second =
      frames_per_second > 0.0f ? frames_per_second + weight * (rate - frames_per_second) : rate;
}

void SpawnBody(plumo::World& world, SceneContent& content, const PanelState& panel, glm::vec2 at) {
  if (panel.spawn_mesh) {
    // Twice the radius, to match the disc's diameter: 0.04 gives 0.08.
    AddMeshSquare(world, content, at, 2.0f * panel.spawn_radius, 7, 0.0f);
    return;
  }
  content.bodies.push_back(
      world.CreateBody(panel.spawn_material, At(at), plumo::CircleShape(panel.spawn_radius), 0));
}

void DrawPanel(PanelState& panel, const std::vector<std::unique_ptr<Scene>>& scenes,
               int scene_index, plumo::World& world, SceneContent& content, MouseTools& mouse,
               ImVec2 origin, ImVec2 size) {
  ImGui::SetNextWindowPos(origin);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("plumo samples", nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
  RunControls(panel, scenes, scene_index);
  if (ImGui::CollapsingHeader("world", ImGuiTreeNodeFlags_DefaultOpen)) WorldSettings(world);
  if (ImGui::CollapsingHeader("spawned material (right button)"))
    MaterialSettings(panel, world, content);
  if (ImGui::CollapsingHeader("mouse")) {
    ImGui::TextWrapped("left: drag, right: spawn, middle or shift+left: blast");
    ImGui::SliderFloat("drag radius", &mouse.drag_radius, 0.02f, 0.2f, "%.2f");
    ImGui::SliderFloat("blast radius", &mouse.blast_radius, 0.05f, 0.3f, "%.2f");
    ImGui::SliderFloat("blast speed (m/s)", &mouse.blast_speed, 0.5f, 10.0f, "%.1f");
  }
  if (ImGui::CollapsingHeader("profile (last frame)", ImGuiTreeNodeFlags_DefaultOpen))
    Profile(panel, world);
  // The trigger queries run only while this header is open, and a world without triggers shows no
  // header.
  if (!world.GetTriggers().empty() &&
      ImGui::CollapsingHeader("triggers", ImGuiTreeNodeFlags_DefaultOpen))
    TriggerStates(world);
  // Called whatever Begin returned, as ImGui requires for windows.
  ImGui::End();
}

}  // namespace samples
