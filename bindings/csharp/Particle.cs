// The record a particle callback is handed for each particle in a trigger (PmParticle).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>One particle handed to a particle callback (28 bytes). Only Tag and Remove are read
    /// back.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        /// <summary>The particle's id, stable across steps.</summary>
        public int Id;
        /// <summary>Position at the end of the last step, world units.</summary>
        public float X, Y;
        /// <summary>Velocity at the end of the last step, world units per second.</summary>
        public float Vx, Vy;
        /// <summary>The particle's tag; the value left here becomes its tag.</summary>
        public int Tag;
        /// <summary>0 on entry; leave it non-zero to remove the particle at the next step.</summary>
        public int Remove;
    }
}
