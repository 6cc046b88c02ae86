// The caller's arrays pm_read_particles fills (PmParticleArrays).
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Addresses of the caller's arrays, one entry per particle slot (40 bytes on 64-bit
    /// targets); a zero address is left out. World.ReadParticles pins managed arrays and fills
    /// this record for you.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ParticleArrays
    {
        /// <summary>Vec2 entries, world units.</summary>
        public IntPtr Positions;
        /// <summary>Vec2 entries, world units per second.</summary>
        public IntPtr Velocities;
        /// <summary>int entries: the id of the body owning the particle.</summary>
        public IntPtr BodyIds;
        /// <summary>int entries.</summary>
        public IntPtr Tags;
        /// <summary>int entries: particle ids, which travel with their particles.</summary>
        public IntPtr Ids;
    }
}
