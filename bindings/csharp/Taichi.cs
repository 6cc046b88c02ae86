// The few records and calls of the Taichi runtime C API (taichi_c_api) that a host of plumo needs:
// a runtime to lend to worlds, and the array and texture records of the buffer exports with what
// reads them back. An engine that brings its own Taichi bindings passes its runtime handle instead.
using System;
using System.Runtime.InteropServices;

namespace Plumo.Taichi
{
    /// <summary>Backends of a Taichi runtime (TiArch).</summary>
    public enum TiArch : int
    {
        Vulkan = 1,
        Metal = 2,
        Cuda = 3,
        X64 = 4,
        Arm64 = 5,
        OpenGL = 6,
        Gles = 7,
    }

    /// <summary>Element types of device arrays (TiDataType), the ones world arrays use.</summary>
    public enum TiDataType : int
    {
        F32 = 1,
        I32 = 5,
        U32 = 10,
    }

    /// <summary>Multi-dimensional size of a device array (TiNdShape); dimensions after DimCount are
    /// ignored.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TiNdShape
    {
        public uint DimCount;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 16)]
        public uint[] Dims;
    }

    /// <summary>Descriptor of a device array (TiNdArray, 152 bytes on 64-bit targets): its memory,
    /// shape, element shape and element type.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TiNdArray
    {
        public IntPtr Memory;
        public TiNdShape Shape;
        public TiNdShape ElemShape;
        public TiDataType ElemType;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct TiImageExtent
    {
        public uint Width;
        public uint Height;
        public uint Depth;
        public uint ArrayLayerCount;
    }

    /// <summary>An image bound to a sampler (TiTexture), as the texture exports take it.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TiTexture
    {
        public IntPtr Image;
        public IntPtr Sampler;
        public int Dimension;
        public TiImageExtent Extent;
        public int Format;
    }

    /// <summary>Parameters of a device memory allocation (TiMemoryAllocateInfo); booleans are 32-bit.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TiMemoryAllocateInfo
    {
        public ulong Size;
        public uint HostWrite;
        public uint HostRead;
        public uint ExportSharing;
        public uint Usage;
    }

    /// <summary>A byte range of a device memory allocation (TiMemorySlice).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TiMemorySlice
    {
        public IntPtr Memory;
        public ulong Offset;
        public ulong Size;
    }

    /// <summary>Calls of the Taichi runtime library. Runtime, memory, image and sampler handles are
    /// IntPtr; IntPtr.Zero is TI_NULL_HANDLE. The platform's default convention is the library's
    /// (stdcall on 32-bit Windows, the C convention elsewhere).</summary>
    public static class TaichiNative
    {
        public const string Library = "taichi_c_api";
        /// <summary>TI_MEMORY_USAGE_STORAGE_BIT.</summary>
        public const uint MemoryUsageStorage = 1;

        [DllImport(Library)] public static extern IntPtr ti_create_runtime(TiArch arch, uint deviceIndex);
        [DllImport(Library)] public static extern void ti_destroy_runtime(IntPtr runtime);
        /// <summary>Waits until every command queued on the runtime has finished.</summary>
        [DllImport(Library)] public static extern void ti_wait(IntPtr runtime);
        [DllImport(Library)] public static extern IntPtr ti_allocate_memory(IntPtr runtime, ref TiMemoryAllocateInfo info);
        [DllImport(Library)] public static extern void ti_free_memory(IntPtr runtime, IntPtr memory);
        /// <summary>Maps device memory to a host address; no device command may use it meanwhile.</summary>
        [DllImport(Library)] public static extern IntPtr ti_map_memory(IntPtr runtime, IntPtr memory);
        [DllImport(Library)] public static extern void ti_unmap_memory(IntPtr runtime, IntPtr memory);
        [DllImport(Library)] public static extern void ti_copy_memory_device_to_device(IntPtr runtime, ref TiMemorySlice destination, ref TiMemorySlice source);
    }
}
