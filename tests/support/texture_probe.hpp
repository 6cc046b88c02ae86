#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "device/device_array.hpp"
#include "device/kernel.hpp"

namespace plumo::testing {

/// Fills and reads r32f textures on the device through a test-only kernel module (the runtime
/// has no texture-to-host copy).
class TextureProbe {
 public:
  explicit TextureProbe(ti::Runtime& runtime) : runtime_(runtime) {
    std::ifstream file(PLUMO_TEXTURE_PROBE_MODULE, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
    module_ = KernelModule(runtime, image.data(), image.size());
    fill_ = module_.FindKernel("fill_texture");
    read_ = module_.FindKernel("read_texture");
  }

  bool IsUsable() const { return fill_.IsValid() && read_.IsValid(); }

  /// A width x height r32f storage texture with every texel set to `value`.
  ti::Texture Make(uint32_t width, uint32_t height, float value, TiFormat format = TI_FORMAT_R32F) {
    ti::Texture texture = runtime_.allocate_texture2d(width, height, format, TI_NULL_HANDLE);
    if (format == TI_FORMAT_R32F) Fill(texture, value);
    return texture;
  }

  void Fill(const ti::Texture& texture, float value) {
    const TiTexture t = texture.texture();
    fill_.Clear()
        .PushTexture(t)
        .PushI32(static_cast<int32_t>(t.extent.width))
        .PushI32(static_cast<int32_t>(t.extent.height))
        .PushF32(value)
        .Launch();
  }

  /// Every texel, row-major with x first: texel (x, y) at x * height + y.
  std::vector<float> Read(const ti::Texture& texture) {
    const TiTexture t = texture.texture();
    ti::NdArray<float> texels =
        AllocateArray<float>(runtime_, {t.extent.width, t.extent.height}, {}, true);
    read_.Clear().PushTexture(t).PushArray(texels).Launch();
    runtime_.wait();
    std::vector<float> host(texels.scalar_count());
    ReadArray(texels, host);
    return host;
  }

 private:
  ti::Runtime& runtime_;
  KernelModule module_;
  Kernel fill_, read_;
};

}  // namespace plumo::testing
