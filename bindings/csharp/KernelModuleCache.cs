using System;
using Plumo.Taichi;

namespace Plumo
{
    /// <summary>Keeps one loaded copy of the library's kernel modules for the runtime, for every
    /// world created on it while the cache exists. Without one, each world created when no other
    /// world is alive adds its compiled kernels (about 18 MiB on a software device) to the
    /// runtime's memory for good. Create one right after the runtime when worlds come and go
    /// (level loads, restarts); dispose it before the runtime. Worlds still alive keep the modules
    /// they use.</summary>
    public sealed class KernelModuleCache : IDisposable
    {
        private readonly KernelModuleCacheHandle handle;

        /// <summary>Throws PlumoException for a zero runtime or when the runtime already has a cache
        /// (the library has printed a warning).</summary>
        public KernelModuleCache(TiArch arch, IntPtr runtime)
        {
            handle = PlumoNative.pm_create_kernel_module_cache(arch, runtime);
            if (handle.IsInvalid)
                throw new PlumoException("No kernel module cache: the runtime is null or already has one.");
        }

        public void Dispose() { handle.Dispose(); }
    }
}
