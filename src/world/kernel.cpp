/*
 * Gathers arguments for a Taichi kernel, checks them against its signature when it has one, and
 * launches it. The typed pushes wrap their value in a TiArgument and go through Push, which
 * records the first mismatch; Launch then refuses on that error or on a wrong count. KernelModule
 * holds the module handle, owned or borrowed, and hands out the kernels. Arguments must be pushed
 * in parameter order, since the number already pushed picks the parameter to check against.
 */
#include "plumo/kernel.hpp"

#include <utility>

#include "world/kernel_signature.hpp"
#include "world/warning.hpp"

namespace plumo {

Kernel& Kernel::Push(const TiArgument& arg) {
  if (signature_ != nullptr && error_.empty()) {
    const size_t index = args_.size();
    if (index >= signature_->parameter_count) {
      error_ = std::string("kernel ") + signature_->name + " takes " +
               std::to_string(signature_->parameter_count) + " arguments, got more";
    } else {
      const ParameterSignature& parameter = signature_->parameters[index];
      const std::string mismatch = ArgumentMismatch(parameter, arg);
      if (!mismatch.empty()) {
        error_ = std::string("kernel ") + signature_->name + ": argument " +
                 std::to_string(index) + " (" + parameter.name + ") " + mismatch;
      }
    }
  }
  // Stored even after a mismatch. With three parameters, a fourth push has index 3 and records the
  // "got more" error.
  args_.push_back(arg);
  return *this;
}

// A recorded error comes before the count; too few arguments show only here, as when two were
// pushed for three parameters.
std::string Kernel::CountError() const {
  if (!error_.empty()) return error_;
  if (signature_ == nullptr || args_.size() == signature_->parameter_count) return {};
  return std::string("kernel ") + signature_->name + " takes " +
         std::to_string(signature_->parameter_count) + " arguments, got " +
         std::to_string(args_.size());
}

// Launch then stays silent, as the error counts as reported. The text must not be empty, or
// CountError takes it for no error.
void Kernel::Refuse(const std::string& error) {
  error_ = error;
  reported_ = true;
}

bool Kernel::ArgumentsMatch() const { return CountError().empty(); }

Kernel& Kernel::PushI32(int32_t value) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_I32;
  arg.value.i32 = value;
  return Push(arg);
}

Kernel& Kernel::PushF32(float value) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_F32;
  arg.value.f32 = value;
  return Push(arg);
}

Kernel& Kernel::PushArray(const TiNdArray& array) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_NDARRAY;
  arg.value.ndarray = array;
  return Push(arg);
}

Kernel& Kernel::PushArrays(const std::vector<TiNdArray>& arrays) {
  for (const TiNdArray& array : arrays) PushArray(array);
  return *this;
}

Kernel& Kernel::PushTexture(const TiTexture& texture) {
  TiArgument arg{};
  arg.type = TI_ARGUMENT_TYPE_TEXTURE;
  arg.value.texture = texture;
  return Push(arg);
}

Kernel& Kernel::PushFloats(const std::vector<float>& values) {
  for (float value : values) PushF32(value);
  return *this;
}

Kernel& Kernel::PushInts(const std::vector<int32_t>& values) {
  for (int32_t value : values) PushI32(value);
  return *this;
}

// Warns once per kernel object, however often the launch is refused. The arguments are kept, so a
// second launch sends the same ones.
void Kernel::Launch() const {
  const std::string error = CountError();
  if (!error.empty()) {
    if (!reported_) PrintWarning("Warning: " + error + "; the kernel is not launched.");
    reported_ = true;
    return;
  }
  ti_launch_kernel(runtime_, handle_, static_cast<uint32_t>(args_.size()), args_.data());
}

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size)
    : runtime_(runtime), module_(ti_create_aot_module(runtime, image, size)), owned_(true) {}

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size, kernels::ModuleId id)
    : KernelModule(runtime, image, size) {
  module_id_ = static_cast<int>(id);
}

// The source is left without handle or ownership, so its destructor destroys nothing.
KernelModule::KernelModule(KernelModule&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)),
      module_(std::exchange(other.module_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      module_id_(std::exchange(other.module_id_, -1)) {}

KernelModule& KernelModule::operator=(KernelModule&& other) noexcept {
  // Without this test, self-assignment would destroy the module it is about to keep.
  if (this != &other) {
    Destroy();
    runtime_ = std::exchange(other.runtime_, nullptr);
    module_ = std::exchange(other.module_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    module_id_ = std::exchange(other.module_id_, -1);
  }
  return *this;
}

// Ownership is not copied, so the result must not be used after the owner destroys the module.
KernelModule KernelModule::Borrow() const {
  KernelModule borrowed;
  borrowed.runtime_ = runtime_;
  borrowed.module_ = module_;
  borrowed.module_id_ = module_id_;
  return borrowed;
}

KernelModule::~KernelModule() { Destroy(); }

void KernelModule::Destroy() {
  if (owned_ && module_ != TI_NULL_HANDLE) ti_destroy_aot_module(module_);
  module_ = TI_NULL_HANDLE;
  owned_ = false;
}

Kernel KernelModule::FindKernel(const char* name) const {
  // A negative id means no signature can be looked up, so the kernel's arguments go unchecked.
  if (module_id_ < 0) {
    return module_ == TI_NULL_HANDLE ? Kernel()
                                     : Kernel(runtime_, ti_get_aot_module_kernel(module_, name));
  }
  return FindKernel(name, static_cast<kernels::ModuleId>(module_id_));
}

Kernel KernelModule::FindKernel(const char* name, kernels::ModuleId id) const {
  if (module_ == TI_NULL_HANDLE) return Kernel();
  return Kernel(runtime_, ti_get_aot_module_kernel(module_, name), FindKernelSignature(id, name));
}

}  // namespace plumo
