/*
 * Turns values given by name into the positional list a Kernel needs. The setters only collect
 * values and row limits; nothing reaches the kernel until Fill walks the signature in order,
 * resolves each parameter and pushes the result. Launch fills first, so settings must be made
 * before it. Any failure leaves the kernel refused until its list is cleared, which the next Fill
 * does.
 */
#include "device/kernel_call.hpp"

#include <utility>

#include "device/argument_values.hpp"
#include "device/kernel_signature.hpp"
#include "device/warning.hpp"

namespace plumo {

KernelCall& KernelCall::Add(std::string name, const TiArgument& argument) {
  values_.push_back({std::move(name), argument, false});
  return *this;
}

KernelCall& KernelCall::Set(ArgName name, int32_t value) {
  return Add(std::string(name.text), I32Argument(value));
}

KernelCall& KernelCall::Set(ArgName name, float value) {
  return Add(std::string(name.text), F32Argument(value));
}

KernelCall& KernelCall::Set(ArgName name, glm::vec2 value) {
  const std::string base(name.text);
  return Add(base + "_0", F32Argument(value.x)).Add(base + "_1", F32Argument(value.y));
}

KernelCall& KernelCall::Set(ArgName name, glm::ivec2 value) {
  const std::string base(name.text);
  return Add(base + "_0", I32Argument(value.x)).Add(base + "_1", I32Argument(value.y));
}

KernelCall& KernelCall::Set(ArgName name, const TiNdArray& array) {
  return Add(std::string(name.text), ArrayArgument(array));
}

KernelCall& KernelCall::Set(ArgName name, const TiTexture& texture) {
  return Add(std::string(name.text), TextureArgument(texture));
}

// All six values are added, so the kernel must declare all six parameters: Fill rejects a value
// that no parameter uses.
KernelCall& KernelCall::SetMotion(ArgName prefix, const Kinematics& k) {
  const std::string p(prefix.text);
  return Add(p + "_center_0", F32Argument(k.center.x))
      .Add(p + "_center_1", F32Argument(k.center.y))
      .Add(p + "_rotation", F32Argument(k.rotation))
      .Add(p + "_vel_0", F32Argument(k.linear_velocity.x))
      .Add(p + "_vel_1", F32Argument(k.linear_velocity.y))
      .Add(p + "_angular_vel", F32Argument(k.angular_velocity));
}

KernelCall& KernelCall::ParticleRows(int32_t rows) {
  particle_rows_ = rows;
  return *this;
}

KernelCall& KernelCall::ElementRows(int32_t rows) {
  element_rows_ = rows;
  return *this;
}

KernelCall& KernelCall::WithoutRows(ArgName name) {
  without_rows_.emplace_back(name.text);
  return *this;
}

// The call site's value first, then the source's array or scalar of that name.
std::string KernelCall::Resolve(uint32_t index, TiArgument& argument) {
  // Needs a kernel with a signature; Fill checks that before calling.
  const ParameterSignature& parameter = kernel_.Signature()->parameters[index];
  for (Value& value : values_) {
    if (value.name == parameter.name) {
      // Marks the value as consumed, so that Fill can spot names the kernel lacks.
      value.used = true;
      argument = value.argument;
      return {};
    }
  }
  if (source_ != nullptr && parameter.kind == ParameterKind::NdArray) {
    TiNdArray array{};
    ArgumentSource::RowKind rows = ArgumentSource::RowKind::Other;
    if (source_->FindArray(parameter.name, array, rows)) {
      // Row limits apply only to arrays from the source; an array set by the call site is passed
      // with the extent it came with.
      if (particle_rows_ && rows == ArgumentSource::RowKind::Particles) {
        array = FirstRows(array, *particle_rows_);
      } else if (element_rows_ && rows == ArgumentSource::RowKind::Elements) {
        array = FirstRows(array, *element_rows_);
      }
      // Runs after the row limits, so it overrides them: a 1000-row particle array under
      // ParticleRows(200) is cut to 200 rows, then to 0 if it is named here.
      for (const std::string& name : without_rows_) {
        if (name == parameter.name) array = FirstRows(array, 0);
      }
      argument = ArrayArgument(array);
      return {};
    }
  } else if (source_ != nullptr && source_->FindScalar(parameter.name, argument)) {
    return {};
  }
  return std::string("kernel ") + kernel_.Signature()->name + ": argument " +
         std::to_string(index) + " (" + parameter.name + ") has no value" +
         (source_ != nullptr
              ? std::string(" (neither set by the call nor ") + source_->Holds() + ")"
              : std::string(" (not set by the call)"));
}

bool KernelCall::Fill() {
  // Drops the previous list along with any earlier refusal, so a failed call can be corrected and
  // filled again.
  kernel_.Clear();
  const KernelSignature* signature = kernel_.Signature();
  std::string error;
  if (signature == nullptr) {
    error = "a kernel without a known parameter list cannot be filled by name";
  } else {
    for (uint32_t i = 0; i < signature->parameter_count && error.empty(); ++i) {
      TiArgument argument{};
      error = Resolve(i, argument);
      if (error.empty()) kernel_.Push(argument);
      // Push returns the kernel rather than a verdict, so a wrong kind or shape has to be read
      // back here; it also ends the loop.
      if (error.empty()) error = kernel_.ArgumentError();
    }
    for (const Value& value : values_) {
      if (error.empty() && !value.used) {
        error = std::string("kernel ") + signature->name + " has no parameter named " + value.name;
      }
    }
  }
  if (error.empty()) return true;
  PrintWarning(error + "; the kernel is not launched.");
  // Follows the warning because Refuse marks the error as reported; a later Launch of the same
  // kernel then stays quiet.
  kernel_.Refuse(error);
  return false;
}

bool KernelCall::Launch() {
  if (!Fill()) return false;
  kernel_.Launch();
  return true;
}

}  // namespace plumo
