/* plumo_unity: the engine bridge. The engine's scripting thread calls these exports; the step and
 * the trigger operations are queued on the engine's render-thread task queue (taichi_unity) and
 * reach plumo only when the queue runs them, against the world that was current when they were
 * queued, if it still is. Creation and destruction run at once. Compiles as C99 and as C++. */
#ifndef PLUMO_UNITY_H
#define PLUMO_UNITY_H

#include "plumo/plumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Creates a world with pm_create_world and makes it the current world (a previous current world
 *  is not destroyed: it stays alive, unreachable through the plugin, and its queued tasks are
 *  dropped). Returns the new world, NULL when pm_create_world returns NULL. */
PLUMO_API PmWorld pmx_create_world_async_unity(TiArch arch, TiRuntime runtime,
                                               const PmWorldConfig* config);

/** Destroys the current world at once, after any of its queued tasks that is running; tasks still
 *  queued for it are dropped when they run. Nothing happens without a current world. */
PLUMO_API void pmx_destory_world_async_unity(void);

/** Queues one step of dt seconds of the current world. The handle argument is not used. Nothing is
 *  queued without a current world. */
PLUMO_API void pmx_step_async_unity(PmWorld world, float dt);

/** Queues pm_manipulate_particles_in_trigger(trigger, callback); the callback runs on the queue's
 *  thread and must not create or destroy worlds through the plugin. */
PLUMO_API void pmx_manipulate_particles_in_trigger_async_unity(PmTrigger trigger,
                                                               PmParticleCallback callback);

/** Queues pm_remove_particles_in_trigger(trigger). */
PLUMO_API void pm_remove_particles_in_trigger_async(PmTrigger trigger);

#ifdef __cplusplus
}
#endif

#endif /* PLUMO_UNITY_H */
