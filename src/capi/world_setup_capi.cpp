// C functions that set a world up beyond the plain record: the default record, worlds with walls,
// and where the library's messages go.
#include <memory>
#include <new>
#include <string>

#include "capi/value_records.hpp"
#include "capi/world_config_record.hpp"
#include "capi/world_handle.hpp"
#include "plumo/messages.hpp"
#include "plumo/plumo.h"

namespace plumo::capi {

PmWorld CreateWorldHandle(TiArch arch, TiRuntime runtime, const WorldConfig& config) {
  if (runtime == TI_NULL_HANDLE) return nullptr;
  std::unique_ptr<PmWorld_T> handle(new (std::nothrow) PmWorld_T{});
  if (!handle) return nullptr;
  handle->runtime = ti::Runtime(arch, runtime, /*should_destroy=*/false);
  try {
    handle->world = std::make_unique<World>(handle->runtime, /*initialize_now=*/false, config);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the handle record is freed with it; nothing is left behind
  }
  return handle.release();
}

}  // namespace plumo::capi

PmWorldConfig pm_default_world_config(void) {
  return plumo::ToPmWorldConfig(plumo::DefaultWorldConfig());
}

PmWorld pm_create_world_with_walls(TiArch arch, TiRuntime runtime, const PmWorldConfig* config,
                                   const PmCollisionParameter* walls) {
  if (config == nullptr) return nullptr;
  const plumo::CallerNames names = plumo::ConfigRecordNames();
  const plumo::CallerNames walls_name{{"WorldConfig.boundary_collision_parameter", "walls"}};
  plumo::WorldConfig world_config = plumo::ToWorldConfig(*config);
  world_config.has_initial_wall_boundary = true;
  if (walls != nullptr) {
    world_config.boundary_collision_parameter = plumo::CollisionParameterFromRecord(*walls);
  }
  return plumo::capi::CreateWorldHandle(arch, runtime, world_config);
}

void pm_set_message_callback(PmMessageCallback callback, void* user_data) {
  if (callback == nullptr) {
    plumo::SetMessageHook(nullptr);
    return;
  }
  plumo::SetMessageHook(
      [callback, user_data](plumo::MessageSeverity severity, const std::string& text) {
        callback(static_cast<int32_t>(severity), text.c_str(), user_data);
      });
}
