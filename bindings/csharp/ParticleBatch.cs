// The records a particle callback is handed, read and edited in place.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>A view of the Particle records of one callback, valid only during the callback.
    /// Only Tag and Remove are read back; an index outside 0 to Count - 1 throws.</summary>
    public struct ParticleBatch
    {
        private static readonly int Stride = Marshal.SizeOf(typeof(Particle));
        private static readonly int TagOffset = (int)Marshal.OffsetOf(typeof(Particle), "Tag");
        private static readonly int RemoveOffset = (int)Marshal.OffsetOf(typeof(Particle), "Remove");

        private readonly IntPtr first;
        private readonly int count;

        public ParticleBatch(IntPtr first, long count)
        {
            if (count < 0 || count > int.MaxValue) throw new ArgumentOutOfRangeException("count");
            if (count > 0 && first == IntPtr.Zero) throw new ArgumentNullException("first");
            this.first = first;
            this.count = (int)count;
        }

        public int Count { get { return count; } }

        public Particle this[int index]
        {
            get { return (Particle)Marshal.PtrToStructure(At(index), typeof(Particle)); }
        }

        /// <summary>Gives the particle the tag when the callback returns (-1 leaves it unchanged).</summary>
        public void SetTag(int index, int tag) { Marshal.WriteInt32(At(index), TagOffset, tag); }

        /// <summary>Removes the particle at the start of the next step.</summary>
        public void Remove(int index) { Marshal.WriteInt32(At(index), RemoveOffset, 1); }

        private IntPtr At(int index)
        {
            if (index < 0 || index >= count) throw new ArgumentOutOfRangeException("index");
            return new IntPtr(first.ToInt64() + (long)index * Stride);
        }
    }
}
