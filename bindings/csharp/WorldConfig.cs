// Settings of a world (PmWorldConfig).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Settings of a world created through the C interface: 21 four-byte fields, no gaps.
    /// Booleans are 32-bit integers (non-zero is true). Worlds made from it have no wall colliders.
    /// Non-finite fields are replaced by their defaults with a warning. Start from Default and set
    /// YoungsModulusInPascals = 1 to state every material's Young's modulus in pascals.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct WorldConfig
    {
        public int MaxNParticles;
        public int MaxNBodies;
        /// <summary>Mesh triangles.</summary>
        public int MaxNElements;
        public int MaxNTriggers;
        /// <summary>Cells per axis; reported back as the larger grid dimension. Below 16 it is
        /// raised to 64 with a warning.</summary>
        public int GridResolution;
        /// <summary>Lower-left corner of the domain, world units.</summary>
        public Vec2 Offset;
        /// <summary>Size of the domain, world units.</summary>
        public Vec2 Extent;
        /// <summary>Time of one solver substep, seconds.</summary>
        public float SubstepDt;
        /// <summary>World units per second squared.</summary>
        public Vec2 Gravity;
        /// <summary>1 removes bodies leaving the domain, else they are frozen.</summary>
        public int OutWorldBoundaryPolicy;
        /// <summary>Non-zero: outline buffers and exports.</summary>
        public int EnableDebug;
        /// <summary>Non-zero: per-step host mirrors, triggers and queries.</summary>
        public int EnableWorldQuery;
        /// <summary>Scale of the triangle forces of mesh bodies (1e-6 by default); set to 1 by
        /// YoungsModulusInPascals.</summary>
        public float MeshBodyForceScale;
        public float ParticleColliderCollisionPenaltyForceScaleAlongColliderNormalDir;
        public float ParticleColliderCollisionPenaltyForceScaleAlongParticleVelocityDir;
        /// <summary>Fine cells per coarse cell per axis.</summary>
        public int SuperSampling;
        /// <summary>Non-zero: rope and pulley buffers and the constraint solver.</summary>
        public int EnableConstraints;
        /// <summary>Non-zero: every material's Young's modulus is in pascals, for particle and mesh
        /// bodies alike. 0, the default: a particle body's E is multiplied by 1e6 and a mesh body's
        /// forces by MeshBodyForceScale.</summary>
        public int YoungsModulusInPascals;

        /// <summary>The library's defaults (grid resolution 128, extent 1 x 1, capacities, substep,
        /// gravity, scales): start from them and change what you need.</summary>
        public static WorldConfig Default { get { return PlumoNative.pm_default_world_config(); } }
    }
}
