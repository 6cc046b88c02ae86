// Checks a screenshot of the samples app: the world's square is not blank, and every material the
// scene shows covers a plausible share of it in that material's colour.
//
//   samples_screenshot_check FILE.png VIEW_SIZE [MATERIAL[:MIN_PERCENT]]...
//
// MATERIAL is water, jelly, snow, sand or wood (rigid); MIN_PERCENT defaults to 0.5. Exits 1 and says why when
// a check fails.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "world_picture.hpp"

namespace {

bool MaterialNamed(const std::string& name, plumo::MaterialType& type) {
  if (name == "water")
    type = plumo::MaterialType::Fluid;
  else if (name == "jelly")
    type = plumo::MaterialType::Elastic;
  else if (name == "snow")
    type = plumo::MaterialType::Snow;
  else if (name == "sand")
    type = plumo::MaterialType::Sand;
  else if (name == "wood")
    type = plumo::MaterialType::Rigid;
  else
    return false;
  return true;
}

bool Near(const unsigned char* p, demo::Rgb c) {
  return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) <= 40;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE.png VIEW_SIZE [MATERIAL[:MIN_PERCENT]]...\n", argv[0]);
    return 2;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &w, &h, &channels, 3);
  const int view = std::atoi(argv[2]);
  if (pixels == nullptr || view <= 0 || view > w || view > h) {
    std::fprintf(stderr, "%s: cannot read it, or it is smaller than the view\n", argv[1]);
    return 1;
  }
  auto at = [&](int x, int y) { return pixels + 3 * (static_cast<size_t>(y) * w + x); };
  const double total = static_cast<double>(view) * view;
  // Not blank: many colours, and much of the square differs from its top-left pixel.
  std::set<int> colours;
  long differing = 0;
  for (int y = 0; y < view; ++y) {
    for (int x = 0; x < view; ++x) {
      const unsigned char* p = at(x, y);
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      if (!Near(p, {at(0, 0)[0], at(0, 0)[1], at(0, 0)[2]})) ++differing;
    }
  }
  int status = 0;
  std::printf("%s: %zu colours, %.1f %% not background\n", argv[1], colours.size(),
              100.0 * differing / total);
  if (colours.size() < 16 || differing < 0.02 * total) {
    std::printf("  the view is blank\n");
    status = 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t colon = arg.find(':');
    const std::string name = arg.substr(0, colon);
    const double min_percent =
        colon == std::string::npos ? 0.5 : std::atof(arg.c_str() + colon + 1);
    plumo::MaterialType type;
    if (!MaterialNamed(name, type)) {
      std::fprintf(stderr, "unknown material %s\n", name.c_str());
      return 2;
    }
    const demo::Rgb colour = demo::MaterialColor(type);
    long covered = 0;
    for (int y = 0; y < view; ++y)
      for (int x = 0; x < view; ++x) covered += Near(at(x, y), colour) ? 1 : 0;
    const double percent = 100.0 * covered / total;
    const bool plausible = percent >= min_percent && percent <= 80.0;
    std::printf("  %s covers %.2f %% (wanted %.2f to 80)%s\n", name.c_str(), percent, min_percent,
                plausible ? "" : "  FAILED");
    if (!plausible) status = 1;
  }
  stbi_image_free(pixels);
  return status;
}
