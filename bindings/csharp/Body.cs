using System;

namespace Plumo
{
    /// <summary>A body of a world, over its native handle (which it does not own). A body removed by
    /// a step, refused when the step added it, or of a disposed world is stale: IsValid is false, Id
    /// is -1, and every other call prints one warning and does nothing.</summary>
    public sealed class Body
    {
        internal static Body Wrap(World world, IntPtr handle)
        {
            return handle == IntPtr.Zero ? null : new Body(world, handle);
        }

        private Body(World world, IntPtr handle)
        {
            World = world;
            Handle = handle;
        }

        public World World { get; private set; }
        public IntPtr Handle { get; private set; }

        /// <summary>True while the handle names a body of a live world (never warns).</summary>
        public bool IsValid { get { return PlumoNative.pm_body_is_valid(Handle) != 0; } }

        /// <summary>The body's row in the world's per-body arrays, from 0; -1 when stale.</summary>
        public int Id { get { return PlumoNative.pm_get_body_id(Handle); } }

        /// <summary>Removes the body and its particles at the start of the next step; a body still
        /// waiting to be added is dropped instead.</summary>
        public void Destroy() { PlumoNative.pm_destroy_body(Handle); }

        // The changes below reach the body at the next step, once a step has added it.

        /// <summary>Sets all four fields as given (the type unchecked).</summary>
        public void SetMaterial(Material material) { PlumoNative.pm_set_body_material(Handle, ref material); }

        /// <summary>Changes only the material type, keeping density, modulus and Poisson's ratio (a
        /// phase change); a type outside the four is refused with a warning.</summary>
        public void SetMaterialType(MaterialType type) { PlumoNative.pm_set_body_material_type(Handle, (int)type); }

        /// <summary>Static freezes the body's particles; Dynamic and Kinematic move them. Also
        /// lifts an out-of-domain freeze. Another value is refused with a warning.</summary>
        public void SetMobility(Mobility mobility) { PlumoNative.pm_set_body_mobility(Handle, (int)mobility); }

        /// <summary>Makes velocity (world units per second) the mean velocity of the body's particles
        /// now, keeping their relative motion; waits for the device.</summary>
        public void SetLinearVelocity(Vec2 velocity) { PlumoNative.pm_set_body_linear_velocity(Handle, ref velocity); }

        /// <summary>Makes angularVelocity (radians per second, counter-clockwise) the spin of the
        /// body's particles about their centroid now; waits for the device.</summary>
        public void SetAngularVelocity(float angularVelocity) { PlumoNative.pm_set_body_angular_velocity(Handle, angularVelocity); }

        /// <summary>Gives every particle of the body the tag.</summary>
        public void SetTag(int tag) { PlumoNative.pm_set_body_tag(Handle, tag); }

        /// <summary>Adds the velocity change (world units per second) to every particle; calls
        /// before a step add up.</summary>
        public void ApplyLinearImpulse(Vec2 impulse) { PlumoNative.pm_apply_linear_impulse(Handle, ref impulse); }

        /// <summary>Adds a spin (radians per second) about the centroid of the body's particles.</summary>
        public void ApplyAngularImpulse(float impulse) { PlumoNative.pm_apply_angular_impulse(Handle, impulse); }

        /// <summary>A rigid body's centre of mass, angle, linear and angular velocity after the last
        /// step, and its mobility; false (and default kinematics) for a body a step has not added as
        /// rigid. Waits for the device.</summary>
        public bool TryGetRigidKinematics(out Kinematics kinematics)
        {
            return PlumoNative.pm_get_rigid_body_kinematics(Handle, out kinematics) != 0;
        }

        /// <summary>Now: every particle of the rigid body moves with the velocity and turns at the
        /// angular velocity (radians per second) about its centroid.</summary>
        public void SetRigidVelocity(Vec2 linearVelocity, float angularVelocity)
        {
            PlumoNative.pm_set_rigid_body_velocity(Handle, ref linearVelocity, angularVelocity);
        }
    }
}
