// Owning handles of the C interface's worlds and kernel module caches: each frees its object once,
// on Dispose, and never while a call that was given it runs. A handle the collector finalizes is
// not freed on the finalizer's thread, where it could meet the runtime in use by the game's thread:
// it waits for the next world created, stepped or disposed on a game thread.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Plumo
{
    public abstract class OwnedHandle : SafeHandle
    {
        private readonly int ownerThread = Thread.CurrentThread.ManagedThreadId;

        protected OwnedHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        /// <summary>Frees the native object.</summary>
        protected abstract void Destroy(IntPtr native);

        protected override bool ReleaseHandle()
        {
            if (Thread.CurrentThread.ManagedThreadId == ownerThread) Destroy(handle);
            else DeferredReleases.Add(this, handle);
            return true;
        }

        internal void DestroyDeferred(IntPtr native) { Destroy(native); }
    }

    /// <summary>Handles released away from the thread that made them, freed later on a game thread.</summary>
    internal static class DeferredReleases
    {
        private static readonly object Gate = new object();
        private static List<KeyValuePair<OwnedHandle, IntPtr>> pending = new List<KeyValuePair<OwnedHandle, IntPtr>>();
        private static volatile int count;

        public static void Add(OwnedHandle owner, IntPtr native)
        {
            lock (Gate)
            {
                pending.Add(new KeyValuePair<OwnedHandle, IntPtr>(owner, native));
                count = pending.Count;
            }
        }

        /// <summary>Frees what is waiting; cheap when nothing is.</summary>
        public static void Run()
        {
            if (count == 0) return;
            List<KeyValuePair<OwnedHandle, IntPtr>> due;
            lock (Gate)
            {
                due = pending;
                pending = new List<KeyValuePair<OwnedHandle, IntPtr>>();
                count = 0;
            }
            foreach (var entry in due) entry.Key.DestroyDeferred(entry.Value);
        }
    }

    /// <summary>A PmWorld that pm_destroy_world frees.</summary>
    public class WorldHandle : OwnedHandle
    {
        protected override void Destroy(IntPtr native) { PlumoNative.pm_destroy_world(native); }
    }

    /// <summary>A PmKernelModuleCache that pm_destroy_kernel_module_cache frees.</summary>
    public sealed class KernelModuleCacheHandle : OwnedHandle
    {
        protected override void Destroy(IntPtr native) { PlumoNative.pm_destroy_kernel_module_cache(native); }
    }
}
