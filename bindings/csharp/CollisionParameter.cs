// Contact behaviour of a collider (PmCollisionParameter).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Values of CollisionParameter.Type.</summary>
    public enum CollisionType : int
    {
        /// <summary>Grid velocity becomes zero at the collider.</summary>
        Sticky = 0,
        /// <summary>The normal velocity relative to the collider is removed.</summary>
        Sliding = 1,
        /// <summary>Only an inward normal velocity is removed; friction and restitution apply.</summary>
        Separate = 2,
    }

    /// <summary>Contact behaviour of a collider (12 bytes). The type is passed on unchanged: a value
    /// other than 0, 1 or 2 acts as Separate without restitution. Friction is Coulomb's: where the
    /// grid presses in, its sliding speed loses friction times the inward speed, never more than it
    /// has (a body sliding on a level floor decelerates at friction * g).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CollisionParameter
    {
        public CollisionType Type;
        public float FrictionCoeff;
        public float RestitutionCoeff;

        public CollisionParameter(CollisionType type, float friction, float restitution)
        {
            Type = type;
            FrictionCoeff = friction;
            RestitutionCoeff = restitution;
        }
    }
}
