#include "plumo/kernel.hpp"

#include <memory>
#include <utility>

namespace plumo {

Kernel& Kernel::PushI32(int32_t value) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_I32;
  arg.value.i32 = value;
  args_.push_back(arg);
  return *this;
}

Kernel& Kernel::PushF32(float value) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_F32;
  arg.value.f32 = value;
  args_.push_back(arg);
  return *this;
}

Kernel& Kernel::PushArray(const TiNdArray& array) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_NDARRAY;
  arg.value.ndarray = array;
  args_.push_back(arg);
  return *this;
}

Kernel& Kernel::PushArrays(const std::vector<TiNdArray>& arrays) {
  for (const TiNdArray& array : arrays) PushArray(array);
  return *this;
}

Kernel& Kernel::PushTexture(const TiTexture& texture) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_TEXTURE;
  arg.value.texture = texture;
  args_.push_back(arg);
  return *this;
}

Kernel& Kernel::PushFloats(const std::vector<float>& values) {
  for (float value : values) PushF32(value);
  return *this;
}

Kernel& Kernel::PushInts(const std::vector<int32_t>& values) {
  for (int32_t value : values) PushI32(value);
  return *this;
}

void Kernel::Launch() const {
  ti_launch_kernel(runtime_, handle_, static_cast<uint32_t>(args_.size()), args_.data());
}

/// A module handle of a runtime; destroys the module with it.
struct LoadedModule {
  TiRuntime runtime;
  TiAotModule module;
  ~LoadedModule() { ti_destroy_aot_module(module); }
};

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size) {
  const TiAotModule module = ti_create_aot_module(runtime, image, size);
  if (module != TI_NULL_HANDLE) loaded_.reset(new LoadedModule{runtime, module});
}

KernelModule KernelModule::Share() const { return KernelModule(loaded_); }

KernelModule KernelModule::Weak::Lock() const { return KernelModule(loaded_.lock()); }

Kernel KernelModule::FindKernel(const char* name) const {
  if (!loaded_) return Kernel();
  return Kernel(loaded_->runtime, ti_get_aot_module_kernel(loaded_->module, name));
}

}  // namespace plumo
