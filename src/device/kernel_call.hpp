#pragma once

// Launching a kernel by parameter name.
//
// Adding a kernel:
//   1. Write it in src/kernels/<module>.py with named parameters. A parameter that takes one of
//      the world's arrays carries that array's name (src/world/device_array_table.cpp); one that
//      takes a world-wide scalar carries its step-constant name (src/world/step_constants.cpp:
//      `world_dt`, `world_dx`, `world_offset_0`, `world_cur_n_particles`, ...). Vectors are split
//      into `<name>_0` and `<name>_1`.
//   2. Add `("name", kernel)` to the module's KERNELS list. The build emits its signature and, for
//      the world's modules, the member `WorldKernels::name` (`kernels.name` in a world).
//   3. Call it, passing only what the world cannot know:
//        KernelCall(kernels.my_kernel, *this).Set(arg::new_body_id, id).Set(arg::vbo,
//        vertices).Launch();
//      The names `arg::<name>` are generated from the compiled signatures, so a misspelt one fails
//      to compile.
//      Parameters not set are looked up by name: arrays in the world's array table, scalars in the
//      step constants. `ParticleRows(n)` (`ElementRows(n)`) passes every per-particle
//      (per-triangle) world array as a view of its first n rows (loops over such a view end at n).
// A parameter found nowhere, a value set under a name the kernel does not have (another kernel's),
// or a value whose kind, element type or dimensions differ from the parameter's refuses the launch
// with a warning that names the kernel and the parameter.
//
// Adding an array argument to an existing kernel is then one edit in the kernel source (plus the
// array's entry in the table when the array is new).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "device/argument_name.hpp"
#include "device/kernel.hpp"
#include "plumo/kinematics.hpp"

namespace plumo {

/// A view of the first `rows` rows of an array (never more than it has): kernels given it loop
/// over those rows only, with the same argument list. Used to hand the per-particle passes just
/// the live rows, and to leave a pass out of a launch (no rows).
inline TiNdArray FirstRows(const TiNdArray& array, int32_t rows) {
  TiNdArray view = array;
  const uint32_t wanted = rows > 0 ? static_cast<uint32_t>(rows) : 0u;
  if (view.shape.dim_count > 0 && wanted < view.shape.dims[0]) view.shape.dims[0] = wanted;
  return view;
}

/// Where a call finds the arguments its call site does not set, by parameter name (a world's
/// arrays and step constants).
class ArgumentSource {
 public:
  /// What an array's rows count, for the row limits of a call.
  enum class RowKind { Other, Particles, Elements };
  /// The array passed as parameter `name` and what its rows count; false when there is none.
  virtual bool FindArray(std::string_view name, TiNdArray& array, RowKind& rows) const = 0;
  /// The scalar passed as parameter `name`; false when there is none.
  virtual bool FindScalar(std::string_view name, TiArgument& value) const = 0;
  /// What the source holds, for the message of an argument found nowhere.
  virtual const char* Holds() const = 0;

 protected:
  ~ArgumentSource() = default;
};

/// Fills a kernel's argument list by parameter name; see the top of this header.
class KernelCall {
 public:
  /// Arguments the call site does not set come from `source`.
  KernelCall(Kernel& kernel, const ArgumentSource& source) : kernel_(kernel), source_(&source) {}
  /// Every argument comes from the call site.
  explicit KernelCall(Kernel& kernel) : kernel_(kernel), source_(nullptr) {}

  KernelCall& Set(ArgName name, int32_t value);
  KernelCall& Set(ArgName name, float value);
  /// Sets `<name>_0` and `<name>_1`.
  KernelCall& Set(ArgName name, glm::vec2 value);
  KernelCall& Set(ArgName name, glm::ivec2 value);
  KernelCall& Set(ArgName name, const TiNdArray& array);
  template <typename T>
  KernelCall& Set(ArgName name, const ti::NdArray<T>& array) {
    return Set(name, array.ndarray());
  }
  KernelCall& Set(ArgName name, const TiTexture& texture);
  /// Sets a pose and its motion: `<prefix>_center_0/1`, `_rotation`, `_vel_0/1`, `_angular_vel`.
  KernelCall& SetMotion(ArgName prefix, const Kinematics& kinematics);
  /// Per-particle world arrays become views of their first `rows` rows.
  KernelCall& ParticleRows(int32_t rows);
  /// Per-element (triangle) world arrays become views of their first `rows` rows.
  KernelCall& ElementRows(int32_t rows);
  /// The world array `name` is passed with no rows if the kernel takes it (and ignored if not):
  /// loops over it, and lookups guarded by its shape, then do nothing.
  KernelCall& WithoutRows(ArgName name);

  /// Fills the kernel's list; false, with a warning, when it cannot match the parameters (the
  /// kernel then refuses to launch until it is filled again).
  bool Fill();
  /// Fills and, when that succeeded, launches.
  bool Launch();

 private:
  struct Value {
    std::string name;
    TiArgument argument;
    bool used;
  };

  KernelCall& Add(std::string name, const TiArgument& argument);
  std::string Resolve(uint32_t index, TiArgument& argument);

  Kernel& kernel_;
  const ArgumentSource* source_;
  std::vector<Value> values_;
  std::optional<int32_t> particle_rows_;
  std::optional<int32_t> element_rows_;
  std::vector<std::string> without_rows_;
};

}  // namespace plumo
