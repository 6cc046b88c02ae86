/*
 * Builds positional argument lists for compute kernels, launches them, and manages ownership of
 * the modules they come from. Each typed push ends in Push, which checks the argument against the
 * signature and remembers the first mismatch; Launch then queues the list or refuses it with one
 * warning. FindKernel decides whether a kernel is looked up at once or left for its first launch.
 * A Kernel holds raw handles, not a share of the module, so an owner of the module must outlive
 * its use.
 */
#include "device/kernel.hpp"

#include <memory>
#include <utility>

#include "device/argument_values.hpp"
#include "device/kernel_signature.hpp"
#include "device/warning.hpp"

namespace plumo {

// Only the first mismatch is recorded, since later ones often follow from it. The argument is
// appended even when it is wrong, so that the next push is still matched to its own position. With
// three parameters, a fourth push has index 3 and is reported as one too many.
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
        error_ = std::string("kernel ") + signature_->name + ": argument " + std::to_string(index) +
                 " (" + parameter.name + ") " + mismatch;
      }
    }
  }
  args_.push_back(arg);
  return *this;
}

// A recorded mismatch takes precedence over the count. Too few arguments can only be detected
// here, because during the pushes a short list is merely unfinished.
std::string Kernel::CountError() const {
  if (!error_.empty()) return error_;
  if (signature_ == nullptr || args_.size() == signature_->parameter_count) return {};
  return std::string("kernel ") + signature_->name + " takes " +
         std::to_string(signature_->parameter_count) + " arguments, got " +
         std::to_string(args_.size());
}

// Setting `reported_` keeps Launch silent, as the caller has already printed the error. Clear
// resets both.
void Kernel::Refuse(const std::string& error) {
  error_ = error;
  reported_ = true;
}

bool Kernel::ArgumentsMatch() const { return CountError().empty(); }

Kernel& Kernel::PushI32(int32_t value) { return Push(I32Argument(value)); }

Kernel& Kernel::PushF32(float value) { return Push(F32Argument(value)); }

Kernel& Kernel::PushArray(const TiNdArray& array) { return Push(ArrayArgument(array)); }

Kernel& Kernel::PushArrays(const std::vector<TiNdArray>& arrays) {
  for (const TiNdArray& array : arrays) PushArray(array);
  return *this;
}

Kernel& Kernel::PushTexture(const TiTexture& texture) { return Push(TextureArgument(texture)); }

Kernel& Kernel::PushFloats(const std::vector<float>& values) {
  for (float value : values) PushF32(value);
  return *this;
}

Kernel& Kernel::PushInts(const std::vector<int32_t>& values) {
  for (int32_t value : values) PushI32(value);
  return *this;
}

bool Kernel::ReplaceI32(ArgName name, int32_t value) {
  if (signature_ == nullptr) return false;
  // Bounded by both counts, because a partly filled list has parameters with no argument behind
  // them yet.
  for (uint32_t i = 0; i < signature_->parameter_count && i < args_.size(); ++i) {
    if (name.text != signature_->parameters[i].name) continue;
    if (args_[i].type != TI_ARGUMENT_TYPE_I32) return false;
    args_[i].value.i32 = value;
    return true;
  }
  return false;
}

bool Kernel::ReplaceShape(ArgName name, uint32_t rows, uint32_t columns) {
  if (signature_ == nullptr) return false;
  for (uint32_t i = 0; i < signature_->parameter_count && i < args_.size(); ++i) {
    if (name.text != signature_->parameters[i].name) continue;
    // The type is tested before the union is read as an array. Only the extents change below, so
    // the dimension count that Push checked still holds.
    if (args_[i].type != TI_ARGUMENT_TYPE_NDARRAY || args_[i].value.ndarray.shape.dim_count != 2) {
      return false;
    }
    args_[i].value.ndarray.shape.dims[0] = rows;
    args_[i].value.ndarray.shape.dims[1] = columns;
    return true;
  }
  return false;
}

void Kernel::Launch() const {
  const std::string error = CountError();
  if (!error.empty()) {
    if (!reported_) PrintWarning(error + "; the kernel is not launched.");
    reported_ = true;
    return;
  }
  // First launch of a kernel that FindKernel left unfetched. Such a kernel always has a signature,
  // which supplies the name to look up; the handle is kept for later launches.
  if (handle_ == TI_NULL_HANDLE && module_ != TI_NULL_HANDLE) {
    handle_ = ti_get_aot_module_kernel(module_, signature_->name);
  }
  // Reached by a default-constructed kernel or after a failed lookup: nothing is queued or
  // counted.
  if (handle_ == TI_NULL_HANDLE) return;
  ti_launch_kernel(runtime_, handle_, static_cast<uint32_t>(args_.size()), args_.data());
  ++launches_;
}

/// A module handle of a runtime; destroys the module with it.
struct LoadedModule {
  TiRuntime runtime;
  TiAotModule module;
  int module_id;  ///< the library's module id, -1 for an image of unknown origin
  ~LoadedModule() { ti_destroy_aot_module(module); }
};

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size)
    : KernelModule(runtime, image, size, -1) {}

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size, kernels::ModuleId id)
    : KernelModule(runtime, image, size, static_cast<int>(id)) {}

KernelModule::KernelModule(TiRuntime runtime, const void* image, size_t size, int module_id) {
  const TiAotModule module = ti_create_aot_module(runtime, image, size);
  // On failure `loaded_` stays null, which is what IsLoaded and FindKernel test, so LoadedModule
  // never holds a null module.
  if (module != TI_NULL_HANDLE) loaded_.reset(new LoadedModule{runtime, module, module_id});
}

KernelModule KernelModule::Share() const { return KernelModule(loaded_); }

KernelModule KernelModule::Weak::Lock() const { return KernelModule(loaded_.lock()); }

Kernel KernelModule::FindKernel(const char* name) const {
  if (!loaded_) return Kernel();
  // Without a module id there is no signature to check against, so the kernel accepts any argument
  // list.
  if (loaded_->module_id < 0) {
    return Kernel(loaded_->runtime, ti_get_aot_module_kernel(loaded_->module, name));
  }
  return FindKernel(name, static_cast<kernels::ModuleId>(loaded_->module_id));
}

Kernel KernelModule::FindKernel(const char* name, kernels::ModuleId id) const {
  if (!loaded_) return Kernel();
  // A kernel the list of a module loaded as that module names is fetched when first launched
  // (see Kernel::Launch); a module of any other image may not hold it, so it is looked up now.
  const KernelSignature* signature = FindKernelSignature(id, name);
  // Both conditions are needed: the signature supplies the name for the later fetch, and the
  // matching id ties it to the module actually loaded.
  if (signature != nullptr && loaded_->module_id == static_cast<int>(id)) {
    return Kernel(loaded_->runtime, loaded_->module, signature);
  }
  return Kernel(loaded_->runtime, ti_get_aot_module_kernel(loaded_->module, name), signature);
}

}  // namespace plumo
