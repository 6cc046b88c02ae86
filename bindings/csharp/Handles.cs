// Owning handles of the C interface's worlds and kernel module caches: each frees its object once,
// when disposed or, failing that, when collected, and never while a call that was given it runs.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>A PmWorld that pm_destroy_world frees.</summary>
    public class WorldHandle : SafeHandle
    {
        public WorldHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            PlumoNative.pm_destroy_world(handle);
            return true;
        }
    }

    /// <summary>A PmKernelModuleCache that pm_destroy_kernel_module_cache frees.</summary>
    public sealed class KernelModuleCacheHandle : SafeHandle
    {
        public KernelModuleCacheHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            PlumoNative.pm_destroy_kernel_module_cache(handle);
            return true;
        }
    }
}
