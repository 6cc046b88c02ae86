#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "device/argument_name.hpp"
#include "plumo/export.h"

namespace plumo {

namespace kernels {
enum class ModuleId;
}
struct KernelSignature;

/// A compute kernel together with its own argument list. Arguments are pushed positionally in the
/// order of the kernel's parameter list; each push copies the value, so a list filled once can be
/// launched any number of times. A kernel of the library's own modules knows its parameters: every
/// push is checked against the parameter at its position, and a list that does not match them
/// (wrong kind, element type, dimensions or count) is never launched. Most callers fill lists by
/// parameter name through `KernelCall` (src/device/kernel_call.hpp) instead of pushing.
class PLUMO_API Kernel {
 public:
  Kernel() = default;
  Kernel(TiRuntime runtime, TiKernel handle, const KernelSignature* signature = nullptr)
      : runtime_(runtime), handle_(handle), signature_(signature) {}

  bool IsValid() const { return handle_ != TI_NULL_HANDLE || module_ != TI_NULL_HANDLE; }
  size_t ArgumentCount() const { return args_.size(); }
  /// The kernel's parameters; null for a kernel of a module the library did not build.
  const KernelSignature* Signature() const { return signature_; }
  /// Empty while the list matches the parameters so far; otherwise the first mismatch, naming the
  /// kernel and the parameter.
  const std::string& ArgumentError() const { return error_; }
  /// True when the list is complete and matches every parameter (always true without signature).
  bool ArgumentsMatch() const;

  Kernel& Clear() {
    args_.clear();
    error_.clear();
    reported_ = false;
    return *this;
  }
  Kernel& PushI32(int32_t value);
  Kernel& PushF32(float value);
  Kernel& PushArray(const TiNdArray& array);
  template <typename T>
  Kernel& PushArray(const ti::NdArray<T>& array) {
    return PushArray(array.ndarray());
  }
  /// Each array becomes one argument, in order.
  Kernel& PushArrays(const std::vector<TiNdArray>& arrays);
  Kernel& PushTexture(const TiTexture& texture);
  /// Each element becomes one f32 argument, in order.
  Kernel& PushFloats(const std::vector<float>& values);
  /// Each element becomes one i32 argument, in order.
  Kernel& PushInts(const std::vector<int32_t>& values);

  /// Appends one argument of any type (checked like the typed pushes).
  Kernel& Push(const TiArgument& arg);
  /// Replaces the value of the filled i32 argument `name`, for a flag that changes between the
  /// launches of one list; false, changing nothing, when the list has no such i32 argument (or the
  /// kernel no signature).
  bool ReplaceI32(ArgName name, int32_t value);
  /// Replaces the first two dimensions of the filled two-dimensional array argument `name` (a view
  /// whose extent changes between launches; never more than the array has); false, changing
  /// nothing, when the list has no such argument.
  bool ReplaceShape(ArgName name, uint32_t rows, uint32_t columns);
  /// Marks the list as refused with `error`, already reported: it is not launched until cleared.
  void Refuse(const std::string& error);

  /// Queues the kernel on the runtime with the current argument list; never blocks. A kernel of the
  /// library's own modules is fetched from its module at its first launch: the runtime compiles a
  /// kernel when it is fetched and keeps it until the runtime is destroyed, so a world pays only
  /// for the kernels it runs. A list that does not match the kernel's parameters is not launched: a
  /// warning names the mismatch (once per fill).
  void Launch() const;
  /// Launches queued so far (refused lists not counted); benchmarks count dispatches with it.
  uint64_t Launches() const { return launches_; }

 private:
  friend class KernelModule;
  /// A kernel of `module` fetched at its first launch; `signature` names it.
  Kernel(TiRuntime runtime, TiAotModule module, const KernelSignature* signature)
      : runtime_(runtime), signature_(signature), module_(module) {}
  std::string CountError() const;

  TiRuntime runtime_ = TI_NULL_HANDLE;
  mutable TiKernel handle_ = TI_NULL_HANDLE;
  const KernelSignature* signature_ = nullptr;
  TiAotModule module_ = TI_NULL_HANDLE;  ///< where a kernel not fetched yet is found
  std::vector<TiArgument> args_;
  std::string error_;
  mutable bool reported_ = false;
  mutable uint64_t launches_ = 0;
};

struct LoadedModule;

/// A loaded kernel module. Owners made with `Share` hold the same module; the last owner to go
/// destroys it.
class PLUMO_API KernelModule {
 public:
  KernelModule() = default;
  KernelModule(TiRuntime runtime, const void* image, size_t size);
  /// A module of the library's own: its kernels know their parameters.
  KernelModule(TiRuntime runtime, const void* image, size_t size, kernels::ModuleId id);
  KernelModule(KernelModule&& other) noexcept = default;
  KernelModule& operator=(KernelModule&& other) noexcept = default;
  KernelModule(const KernelModule&) = delete;
  KernelModule& operator=(const KernelModule&) = delete;

  bool IsLoaded() const { return loaded_ != nullptr; }
  /// Another owner of the same module.
  KernelModule Share() const;
  /// The kernel of that exact name; an invalid kernel when the module has none.
  Kernel FindKernel(const char* name) const;
  /// The same, for an image known to be the library's module `id` (loaded from its raw bytes):
  /// the kernel knows its parameters.
  Kernel FindKernel(const char* name, kernels::ModuleId id) const;

  /// Refers to a module without keeping it loaded.
  class PLUMO_API Weak {
   public:
    Weak() = default;
    explicit Weak(const KernelModule& module) : loaded_(module.loaded_) {}
    /// A new owner of the module, or an empty module once its last owner has gone.
    KernelModule Lock() const;

   private:
    std::weak_ptr<const LoadedModule> loaded_;
  };

 private:
  KernelModule(TiRuntime runtime, const void* image, size_t size, int module_id);
  explicit KernelModule(std::shared_ptr<const LoadedModule> loaded) : loaded_(std::move(loaded)) {}

  std::shared_ptr<const LoadedModule> loaded_;
};

}  // namespace plumo
