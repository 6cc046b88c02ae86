/*
 * Wraps host values as Taichi kernel arguments: each helper zeroes the argument, then sets the
 * type tag together with the union member it selects, because the runtime reads only that member.
 */
#pragma once

#include <cstdint>

#include <taichi/taichi.h>

namespace plumo {

// One kernel argument of each kind.

inline TiArgument I32Argument(int32_t value) {
  TiArgument argument{};
  argument.type = TI_ARGUMENT_TYPE_I32;
  argument.value.i32 = value;
  return argument;
}

inline TiArgument F32Argument(float value) {
  TiArgument argument{};
  argument.type = TI_ARGUMENT_TYPE_F32;
  argument.value.f32 = value;
  return argument;
}

// Copies the descriptor, not the elements; the memory must outlive the launch.
inline TiArgument ArrayArgument(const TiNdArray& array) {
  TiArgument argument{};
  argument.type = TI_ARGUMENT_TYPE_NDARRAY;
  argument.value.ndarray = array;
  return argument;
}

inline TiArgument TextureArgument(const TiTexture& texture) {
  TiArgument argument{};
  argument.type = TI_ARGUMENT_TYPE_TEXTURE;
  argument.value.texture = texture;
  return argument;
}

}  // namespace plumo
