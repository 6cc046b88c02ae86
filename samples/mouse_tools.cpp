/*
 * Turns pointer events into force fields and new bodies, and can play such events from a script.
 * `Handle` keeps the pointer, drag and blast as state, and `BeforeStep` makes at most one force
 * field of it per step. `MouseScript` pushes its events into SDL's queue, from where they reach
 * `Handle` like real ones; `AfterStep` then measures the particles and `Report` gives the verdict.
 * `PushEvents` and `AfterStep` must be given the same frame count, because the script acts and
 * measures at fixed frames.
 */
#include "mouse_tools.hpp"

#include <cmath>
#include <cstdio>

#include "sample_panel.hpp"

namespace samples {

namespace {

// Window y grows downwards and world y upwards, hence the flip: in a view of 720 pixels, pixel
// (180, 180) lies at (0.25, 0.75) of the extent.
glm::vec2 ToWorld(int x, int y, const plumo::World& world, int view_size) {
  const plumo::WorldConfig c = world.GetWorldConfig();
  const glm::vec2 t(static_cast<float>(x) / view_size, 1.0f - static_cast<float>(y) / view_size);
  return c.offset + t * c.extent;
}

// Inverse of `ToWorld`, rounded to the nearest pixel. With offset 0, extent 1 and 720 pixels,
// (0.7, 0.7) becomes pixel (504, 216).
glm::ivec2 ToPixel(glm::vec2 p, const plumo::World& world, int view_size) {
  const plumo::WorldConfig c = world.GetWorldConfig();
  const glm::vec2 t = (p - c.offset) / c.extent;
  return {static_cast<int>(std::lround(t.x * view_size)),
          static_cast<int>(std::lround((1.0f - t.y) * view_size))};
}

/// Mean vertical velocity of the particles within `radius` of `at`, and how many there are.
std::pair<float, int> MeanVerticalVelocity(plumo::World& world, glm::vec2 at, float radius) {
  const std::vector<int> slots = world.QueryParticlesInShape(plumo::CircleShape(radius), at, 0.0f);
  const std::vector<glm::vec2> velocities = world.GetParticleVelocityHostBuffer();
  float sum = 0.0f;
  int n = 0;
  for (int slot : slots) {
    // Slots index the velocity buffer; one past its end is left out of both the sum and the count,
    // so the mean stays that of the particles read.
    if (static_cast<size_t>(slot) >= velocities.size()) continue;
    sum += velocities[static_cast<size_t>(slot)].y;
    ++n;
  }
  return {n > 0 ? sum / n : 0.0f, n};
}

// The script's timeline, in frames.
constexpr int kPress = 2, kRelease = 8;
constexpr glm::vec2 kDragStart{0.17f, 0.32f};
// Six frames from press to release lift the pointer by 0.18, from y 0.32 to 0.50.
constexpr float kDragRise = 0.03f;  // per frame
constexpr glm::vec2 kSpawnAt{0.7f, 0.7f};
constexpr glm::vec2 kBlastAt{0.17f, 0.12f};

}  // namespace

void MouseTools::Handle(const SDL_Event& event, plumo::World& world, SceneContent& content,
                        const PanelState& panel, int view_size) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      // Motion over the panel is ignored, so a drag keeps pulling at the last point inside the
      // view.
      if (event.motion.x < view_size)
        pointer_ = ToWorld(event.motion.x, event.motion.y, world, view_size);
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (event.button.x >= view_size) break;
      // Both points start equal, so the first step of a drag sees no pointer velocity instead of
      // the jump from where the last drag ended.
      pointer_ = last_ = ToWorld(event.button.x, event.button.y, world, view_size);
      const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
      // Tested before the plain left button, so that shift and left does not start a drag as well.
      if (event.button.button == SDL_BUTTON_MIDDLE ||
          (event.button.button == SDL_BUTTON_LEFT && shift)) {
        // Only noted here: the force depends on the step's duration, which `BeforeStep` knows.
        blast_ = true;
        blast_at_ = pointer_;
      } else if (event.button.button == SDL_BUTTON_LEFT) {
        dragging_ = true;
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        SpawnBody(world, content, panel, pointer_);
      }
      break;
    }
    case SDL_MOUSEBUTTONUP:
      // No position test here, unlike the press: a release past the view's edge must still end the
      // drag.
      if (event.button.button == SDL_BUTTON_LEFT) dragging_ = false;
      break;
    default: break;
  }
}

float NodeMass(const plumo::World& world) {
  // A grid node of material at rest (density 1) holds four particles of a quarter cell each.
  const float dx = world.GetWorldConfig().dx;
  // Four quarters of a cell's area at density 1: dx 0.01 gives 0.0001.
  return dx * dx;
}

void MouseTools::BeforeStep(plumo::World& world, float dt) {
  // A field's force times its duration is the momentum each node gets, so a velocity change
  // takes the node's mass.
  const float mass = NodeMass(world);
  if (blast_) {
    // At 4 m/s and a step of 1/60 s the force is 240 times the node's mass; acting for 1/60 s it
    // gives back 4 m/s.
    world.AddForceField({0.0f, mass * blast_speed / dt}, dt, blast_at_, blast_radius);
    blast_ = false;
    // Counted down once per later call, so the ring lasts for 12 steps and stays while no steps
    // are taken.
    blast_frames_ = 12;
    return;
  }
  if (blast_frames_ > 0) --blast_frames_;
  if (!dragging_) return;
  // Half the pointer's velocity each frame, and a lift that cancels gravity while held.
  const glm::vec2 velocity = (pointer_ - last_) / dt;
  // A pointer that moved 0.03 in 1/60 s has 1.8 m/s, so the nodes gain 0.9 m/s in this step on top
  // of the lift. A pointer at rest leaves the lift alone.
  const glm::vec2 force = mass * (-world.GetWorldConfig().gravity + 0.5f * velocity / dt);
  world.AddForceField(force, dt, pointer_, drag_radius);
  // Moved on only after use, so the next step measures just the motion since this one.
  last_ = pointer_;
}

void MouseTools::Draw(demo::Canvas& canvas) const {
  const plumo::Kinematics at(pointer_, 0.0f, glm::vec2(0.0f), 0.0f, plumo::Mobility::Static);
  if (dragging_)
    canvas.Ring(demo::ShapeOutline(plumo::CircleShape(drag_radius), at), 1.5f, {255, 255, 255});
  if (blast_frames_ > 0) {
    const plumo::Kinematics blast(blast_at_, 0.0f, glm::vec2(0.0f), 0.0f, plumo::Mobility::Static);
    canvas.Ring(demo::ShapeOutline(plumo::CircleShape(blast_radius), blast), 2.0f, {255, 120, 40});
  }
}

MouseScript::MouseScript(std::string script, int view_size)
    : script_(std::move(script)), view_size_(view_size) {}

// The clamp holds the pointer at its start before the press and at its end after the release;
// frame 5 is three rises up, at y 0.41.
glm::vec2 MouseScript::Pointer(int frame) const {
  const int held = std::min(std::max(frame - kPress, 0), kRelease - kPress);
  return kDragStart + glm::vec2(0.0f, kDragRise * static_cast<float>(held));
}

void MouseScript::Push(Uint32 type, glm::vec2 world_point, const plumo::World& world,
                       Uint8 button) const {
  const glm::ivec2 pixel = ToPixel(world_point, world, view_size_);
  SDL_Event event{};
  event.type = type;
  // Motion and button data share one union in `SDL_Event`, so only the member that belongs to the
  // type is filled; `button` has no effect on a motion.
  if (type == SDL_MOUSEMOTION) {
    event.motion.x = pixel.x;
    event.motion.y = pixel.y;
  } else {
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = pixel.x;
    event.button.y = pixel.y;
  }
  SDL_PushEvent(&event);
}

// Call it before the frame's events are polled, so that the step of the same frame already feels
// them.
void MouseScript::PushEvents(int frame, const plumo::World& world) const {
  if (script_ == "drag") {
    if (frame == kPress) Push(SDL_MOUSEBUTTONDOWN, Pointer(frame), world, SDL_BUTTON_LEFT);
    if (frame > kPress && frame <= kRelease) Push(SDL_MOUSEMOTION, Pointer(frame), world, 0);
    // One frame after the last motion, so the button is still down in the step that `AfterStep`
    // measures.
    if (frame == kRelease + 1) Push(SDL_MOUSEBUTTONUP, Pointer(frame), world, SDL_BUTTON_LEFT);
  } else if (script_ == "spawn" && frame == kPress) {
    Push(SDL_MOUSEBUTTONDOWN, kSpawnAt, world, SDL_BUTTON_RIGHT);
    Push(SDL_MOUSEBUTTONUP, kSpawnAt, world, SDL_BUTTON_RIGHT);
  } else if (script_ == "blast" && frame == kPress) {
    Push(SDL_MOUSEBUTTONDOWN, kBlastAt, world, SDL_BUTTON_MIDDLE);
    Push(SDL_MOUSEBUTTONUP, kBlastAt, world, SDL_BUTTON_MIDDLE);
  }
}

void MouseScript::AfterStep(int frame, plumo::World& world) {
  char text[160];
  if (script_ == "drag" && frame == kRelease) {
    // The pointer has pulled for six frames; the column around it is collapsing.
    const auto [vy, n] = MeanVerticalVelocity(world, Pointer(frame), 0.05f);
    std::snprintf(text, sizeof(text),
                  "%d particles near the pointer, mean vertical velocity %.2f m/s", n, vy);
    worked_ = n > 0 && vy > 0.2f;
  } else if (script_ == "spawn" && frame == kPress - 1) {
    // The count after frame 1, before the click of frame 2, is the baseline for the comparison at
    // frame 3.
    bodies_before_ = world.GetProfile().body_count;
    return;
  } else if (script_ == "spawn" && frame == kPress + 1) {
    const int bodies = world.GetProfile().body_count;
    const int n = static_cast<int>(
        world.QueryParticlesInShape(plumo::CircleShape(0.03f), kSpawnAt, 0.0f).size());
    std::snprintf(text, sizeof(text), "bodies %d -> %d, %d particles under the pointer",
                  bodies_before_, bodies, n);
    // Exactly one more body: a click that spawned two would fail as well.
    worked_ = bodies == bodies_before_ + 1 && n > 10;
  } else if (script_ == "blast" && frame == kPress) {
    // Measured right after the step of the click, the one step in which the blast's field acts,
    // and in a circle smaller than the default blast radius.
    const auto [vy, n] = MeanVerticalVelocity(world, kBlastAt, 0.08f);
    std::snprintf(text, sizeof(text), "%d particles in the blast, mean vertical velocity %.2f m/s",
                  n, vy);
    worked_ = n > 0 && vy > 0.5f;
  } else {
    // Other frames leave before `measured_` is set, so they neither fake a result nor overwrite
    // one.
    return;
  }
  measured_ = true;
  seen_ = text;
}

// A run that ends before the measuring frame prints "not measured" and counts as no effect; a drag
// needs nine frames, 0 to 8.
bool MouseScript::Report(bool expect) const {
  if (script_.empty()) return !expect;
  std::printf("mouse %s: %s (%s)\n", script_.c_str(), measured_ ? seen_.c_str() : "not measured",
              worked_ ? "works" : "NO EFFECT");
  return !expect || worked_;
}

}  // namespace samples
