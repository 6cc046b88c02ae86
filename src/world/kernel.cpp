#include "plumo/kernel.hpp"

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

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size)
    : runtime_(runtime), module_(ti_create_aot_module(runtime, image, size)), owned_(true) {}

KernelModule::KernelModule(KernelModule&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)),
      module_(std::exchange(other.module_, nullptr)),
      owned_(std::exchange(other.owned_, false)) {}

KernelModule& KernelModule::operator=(KernelModule&& other) noexcept {
  if (this != &other) {
    Destroy();
    runtime_ = std::exchange(other.runtime_, nullptr);
    module_ = std::exchange(other.module_, nullptr);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

KernelModule KernelModule::Borrow() const {
  KernelModule borrowed;
  borrowed.runtime_ = runtime_;
  borrowed.module_ = module_;
  return borrowed;
}

KernelModule::~KernelModule() { Destroy(); }

void KernelModule::Destroy() {
  if (owned_ && module_ != TI_NULL_HANDLE) ti_destroy_aot_module(module_);
  module_ = TI_NULL_HANDLE;
  owned_ = false;
}

Kernel KernelModule::FindKernel(const char* name) const {
  if (module_ == TI_NULL_HANDLE) return Kernel();
  return Kernel(runtime_, ti_get_aot_module_kernel(module_, name));
}

}  // namespace plumo
