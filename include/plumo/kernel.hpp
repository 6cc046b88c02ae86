#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"

namespace plumo {

/// A compute kernel together with its own argument list. Arguments are pushed positionally in the
/// order of the kernel's parameter list; each push copies the value, so a list filled once can be
/// launched any number of times.
class PLUMO_API Kernel {
 public:
  Kernel() = default;
  Kernel(TiRuntime runtime, TiKernel handle) : runtime_(runtime), handle_(handle) {}

  bool IsValid() const { return handle_ != TI_NULL_HANDLE; }
  size_t ArgumentCount() const { return args_.size(); }

  Kernel& Clear() {
    args_.clear();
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

  /// Queues the kernel on the runtime with the current argument list; never blocks.
  void Launch() const;

 private:
  TiRuntime runtime_ = TI_NULL_HANDLE;
  TiKernel handle_ = TI_NULL_HANDLE;
  std::vector<TiArgument> args_;
};

struct LoadedModule;

/// A loaded kernel module. Owners made with `Share` hold the same module; the last owner to go
/// destroys it.
class PLUMO_API KernelModule {
 public:
  KernelModule() = default;
  KernelModule(TiRuntime runtime, const void* image, size_t size);
  KernelModule(KernelModule&& other) noexcept = default;
  KernelModule& operator=(KernelModule&& other) noexcept = default;
  KernelModule(const KernelModule&) = delete;
  KernelModule& operator=(const KernelModule&) = delete;

  bool IsLoaded() const { return loaded_ != nullptr; }
  /// Another owner of the same module.
  KernelModule Share() const;
  /// The kernel of that exact name; an invalid kernel when the module has none.
  Kernel FindKernel(const char* name) const;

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
  explicit KernelModule(std::shared_ptr<const LoadedModule> loaded)
      : loaded_(std::move(loaded)) {}

  std::shared_ptr<const LoadedModule> loaded_;
};

}  // namespace plumo
