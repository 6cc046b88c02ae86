// Pose, velocity and material records of the C interface (PmKinematics, PmMaterial).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Values of Kinematics.Mobility; only the comparison with Static matters.</summary>
    public enum Mobility : int
    {
        Static = 0,
        Dynamic = 1,
        Kinematic = 2,
    }

    /// <summary>Pose and velocities of a body, collider or trigger (PmKinematics, 28 bytes). Angles
    /// in radians, counter-clockwise. A mobility other than 0, 1 or 2 is taken as Static.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Kinematics
    {
        /// <summary>Centre, world units.</summary>
        public Vec2 Center;
        /// <summary>Radians, counter-clockwise.</summary>
        public float Rotation;
        /// <summary>World units per second.</summary>
        public Vec2 LinearVelocity;
        /// <summary>Radians per second.</summary>
        public float AngularVelocity;
        public Mobility Mobility;

        /// <summary>A pose at center, at rest.</summary>
        public static Kinematics At(Vec2 center, Mobility mobility)
        {
            var k = new Kinematics();
            k.Center = center;
            k.Mobility = mobility;
            return k;
        }
    }

    /// <summary>Values of Material.Type.</summary>
    public enum MaterialType : int
    {
        Fluid = 0,
        Elastic = 1,
        Snow = 2,
        Sand = 3,
        Rigid = 4,
    }

    /// <summary>Material of a body (PmMaterial, 16 bytes). The create functions take a type outside
    /// 0 to 4 as Elastic; Body.SetMaterial passes the type on unchanged.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Material
    {
        public MaterialType Type;
        /// <summary>Mass per square metre.</summary>
        public float Density;
        /// <summary>Pascals in a world with WorldConfig.YoungsModulusInPascals.</summary>
        public float YoungsModulus;
        public float PoissonRatio;

        public Material(MaterialType type, float density, float youngsModulus, float poissonRatio)
        {
            Type = type;
            Density = density;
            YoungsModulus = youngsModulus;
            PoissonRatio = poissonRatio;
        }
    }
}
