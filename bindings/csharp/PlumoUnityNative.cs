// Declarations of the engine plugin's exports (plumo_unity.h), under their C names. The step and
// the trigger operations are queued on the engine's render-thread task queue and reach plumo only
// when the queue runs them; creation and destruction run at once.
using System;
using System.Runtime.InteropServices;
using Plumo.Taichi;

namespace Plumo
{
    /// <summary>Marks a static method that native code calls back, so that an ahead-of-time
    /// compiler emits the entry it needs; such compilers recognise it by its name.</summary>
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type delegateType) { DelegateType = delegateType; }
        public Type DelegateType { get; private set; }
    }

    public static class PlumoUnityNative
    {
        public const string Library = "plumo_unity";

        /// <summary>Creates a world with pm_create_world and makes it the plugin's current world (a
        /// previous current world stays alive, unreachable through the plugin). NULL when
        /// pm_create_world returns NULL. The world is freed by pmx_destory_world_async_unity, never
        /// by pm_destroy_world.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pmx_create_world_async_unity(TiArch arch, IntPtr runtime, [In] ref WorldConfig config);
        /// <summary>Destroys the current world at once, after any of its queued tasks that is running.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pmx_destory_world_async_unity();
        /// <summary>Queues one step of dt seconds of the current world; the handle is not used.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pmx_step_async_unity(IntPtr world, float dt);
        /// <summary>Queues pm_manipulate_particles_in_trigger; the callback runs on the queue's thread
        /// and must not create or destroy worlds through the plugin.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pmx_manipulate_particles_in_trigger_async_unity(IntPtr trigger, ParticleCallback callback);
        /// <summary>Queues pm_remove_particles_in_trigger.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_remove_particles_in_trigger_async(IntPtr trigger);
    }
}
