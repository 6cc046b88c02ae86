using System;

namespace Plumo
{
    /// <summary>A collider of a world, over its native handle. Stale once a step has removed it or
    /// its world is disposed: IsValid is false and the other calls warn and return zeros.</summary>
    public sealed class Collider
    {
        internal static Collider Wrap(World world, IntPtr handle)
        {
            return handle == IntPtr.Zero ? null : new Collider(world, handle);
        }

        private Collider(World world, IntPtr handle)
        {
            World = world;
            Handle = handle;
        }

        public World World { get; private set; }
        public IntPtr Handle { get; private set; }

        public bool IsValid { get { return PlumoNative.pm_collider_is_valid(Handle) != 0; } }

        /// <summary>Takes the collider off the grid and destroys it at the start of the next step;
        /// until then its setters still act on it.</summary>
        public void Destroy() { PlumoNative.pm_destroy_collider(Handle); }

        /// <summary>Current centre, world units (a pending position is not reported).</summary>
        public Vec2 Position { get { return PlumoNative.pm_get_collider_position(Handle); } }

        /// <summary>Current rotation, radians counter-clockwise (a pending one is not reported).</summary>
        public float Rotation { get { return PlumoNative.pm_get_collider_rotation(Handle); } }

        /// <summary>World units per second; set at once, and a non-static collider moves by it every step.</summary>
        public Vec2 LinearVelocity
        {
            get { return PlumoNative.pm_get_collider_linear_velocity(Handle); }
            set { PlumoNative.pm_set_collider_linear_velocity(Handle, ref value); }
        }

        /// <summary>Radians per second; set at once, and a non-static collider turns by it every step.</summary>
        public float AngularVelocity
        {
            get { return PlumoNative.pm_get_collider_angular_velocity(Handle); }
            set { PlumoNative.pm_set_collider_angular_velocity(Handle, value); }
        }

        /// <summary>Moves the collider there at the next step (the later of two calls wins).</summary>
        public void SetPosition(Vec2 position) { PlumoNative.pm_set_collider_position(Handle, ref position); }

        /// <summary>Turns the collider to rotation radians at the next step.</summary>
        public void SetRotation(float rotation) { PlumoNative.pm_set_collider_rotation(Handle, rotation); }
    }
}
