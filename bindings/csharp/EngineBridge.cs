// The engine plugin (plumo_unity): one current world, whose step and trigger particle operations
// are queued on the engine's render-thread task queue (taichi_unity, which the engine loads before
// the plugin) and run when the queue runs them, against the world that was current when they were
// queued, if it still is.
using System;
using System.Collections.Generic;
using Plumo.Taichi;

namespace Plumo
{
    public static class EngineBridge
    {
        private static readonly object Gate = new object();
        private static IntPtr current = IntPtr.Zero;
        // Callbacks handed to the queue: the native side keeps only their entry points, so their
        // delegates must outlive every task that may still call them.
        private static readonly List<ParticleCallback> KeptCallbacks = new List<ParticleCallback>();

        /// <summary>Creates the plugin's current world at once; disposing it destroys it through
        /// the plugin, after any of its queued tasks that is running (tasks still queued are
        /// dropped). Step it with StepAsync. Throws InvalidOperationException while an earlier
        /// world of the plugin is alive and not collected (the plugin would leave it unreachable), PlumoException when
        /// the library returns no world.</summary>
        public static World CreateWorld(TiArch arch, IntPtr runtime, WorldConfig config)
        {
            DeferredReleases.Run();
            lock (Gate)
            {
                if (current != IntPtr.Zero)
                    throw new InvalidOperationException("The plugin's current world is alive: dispose it before creating another.");
                var handle = new EngineWorldHandle(PlumoUnityNative.pmx_create_world_async_unity(arch, runtime, ref config));
                if (!handle.IsInvalid) current = handle.DangerousGetHandle();
                return new World(handle);
            }
        }

        /// <summary>Queues one step of dt seconds of the plugin's current world.</summary>
        public static void StepAsync(float dt) { PlumoUnityNative.pmx_step_async_unity(IntPtr.Zero, dt); }

        /// <summary>Queues Trigger.ManipulateParticles with callback, which runs later on the queue's
        /// (render) thread and must not create or destroy worlds through the plugin, nor throw. It
        /// must be a static method marked [MonoPInvokeCallback(typeof(ParticleCallback))], as
        /// ahead-of-time compiled runtimes require; it is kept alive from here on.</summary>
        public static void ManipulateParticlesInTriggerAsync(Trigger trigger, ParticleCallback callback)
        {
            if (trigger == null) throw new ArgumentNullException("trigger");
            if (callback == null) throw new ArgumentNullException("callback");
            if (callback.Target != null || callback.GetInvocationList().Length != 1)
                throw new ArgumentException("The callback must be one static method.", "callback");
            if (!MarkedForNativeCalls(callback))
                throw new ArgumentException("The callback must be marked [MonoPInvokeCallback(typeof(ParticleCallback))].", "callback");
            lock (Gate)
            {
                if (!KeptCallbacks.Contains(callback)) KeptCallbacks.Add(callback);
            }
            PlumoUnityNative.pmx_manipulate_particles_in_trigger_async_unity(trigger.Handle, callback);
        }

        /// <summary>Queues Trigger.RemoveParticles.</summary>
        public static void RemoveParticlesInTriggerAsync(Trigger trigger)
        {
            if (trigger == null) throw new ArgumentNullException("trigger");
            PlumoUnityNative.pm_remove_particles_in_trigger_async(trigger.Handle);
        }

        // By name, as ahead-of-time compilers look for it: the engine's own attribute counts too.
        private static bool MarkedForNativeCalls(Delegate callback)
        {
            foreach (var attribute in callback.Method.GetCustomAttributes(false))
                if (attribute.GetType().Name == "MonoPInvokeCallbackAttribute") return true;
            return false;
        }

        internal static void Release(IntPtr world)
        {
            lock (Gate)
            {
                if (world != current) return;
                PlumoUnityNative.pmx_destory_world_async_unity();
                current = IntPtr.Zero;
            }
        }

        private sealed class EngineWorldHandle : WorldHandle
        {
            public EngineWorldHandle(IntPtr world) { SetHandle(world); }

            protected override void Destroy(IntPtr native) { Release(native); }
        }
    }
}
