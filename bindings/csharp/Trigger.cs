using System;
using System.Runtime.ExceptionServices;

namespace Plumo
{
    /// <summary>A trigger of a world, over its native handle. Stale once a step has removed it or
    /// its world is disposed: IsValid is false and the other calls warn and return zeros.
    /// The particles of a trigger are those inside its shape at its current pose, from the host copy
    /// of the particles the last step with world query on took, borders included (a polygon's as
    /// the even-odd rule puts them); every shape finds particles. A particle matches (tag, mask) when its tag AND mask equals tag:
    /// mask 0 and tag 0 match every particle, mask 0 and another tag none.</summary>
    public sealed class Trigger
    {
        internal static Trigger Wrap(World world, IntPtr handle)
        {
            return handle == IntPtr.Zero ? null : new Trigger(world, handle);
        }

        private Trigger(World world, IntPtr handle)
        {
            World = world;
            Handle = handle;
        }

        public World World { get; private set; }
        public IntPtr Handle { get; private set; }

        public bool IsValid { get { return PlumoNative.pm_trigger_is_valid(Handle) != 0; } }

        /// <summary>Takes the trigger off the grid and destroys it at the start of the next step.</summary>
        public void Destroy() { PlumoNative.pm_destroy_trigger(Handle); }

        /// <summary>Current centre, world units (a pending position is not reported).</summary>
        public Vec2 Position { get { return PlumoNative.pm_get_trigger_position(Handle); } }

        /// <summary>Current rotation, radians (a pending rotation is not reported).</summary>
        public float Rotation { get { return PlumoNative.pm_get_trigger_rotation(Handle); } }

        /// <summary>Moves the trigger there at the next step (the later of two calls wins).</summary>
        public void SetPosition(Vec2 position) { PlumoNative.pm_set_trigger_position(Handle, ref position); }

        /// <summary>Turns the trigger to rotation radians at the next step.</summary>
        public void SetRotation(float rotation) { PlumoNative.pm_set_trigger_rotation(Handle, rotation); }

        /// <summary>True when particles lay inside the trigger at the end of the last step with world
        /// query on (exactly when ParticleCount is not 0).</summary>
        public bool Overlapped { get { return PlumoNative.pm_query_trigger_overlapped(Handle) != 0; } }

        public bool OverlappedByTag(int tag, int mask) { return PlumoNative.pm_query_trigger_overlapped_by_tag(Handle, tag, mask) != 0; }

        /// <summary>Number of particles in the trigger.</summary>
        public int ParticleCount { get { return PlumoNative.pm_query_particle_num_in_trigger(Handle); } }

        public int ParticleCountByTag(int tag, int mask) { return PlumoNative.pm_query_particle_num_in_trigger_by_tag(Handle, tag, mask); }

        /// <summary>Removes every particle in the trigger at the start of the next step.</summary>
        public void RemoveParticles() { PlumoNative.pm_remove_particles_in_trigger(Handle); }

        /// <summary>Removes the particles that match (tag, mask) at the start of the next step.</summary>
        public void RemoveParticlesByTag(int tag, int mask) { PlumoNative.pm_remove_particles_in_trigger_by_tag(Handle, tag, mask); }

        [ThreadStatic] private static Action<ParticleBatch> editing;
        [ThreadStatic] private static Exception failure;
        private static readonly ParticleCallback EditCallback = Edit;

        /// <summary>Calls edit at once, on this thread, with the particles in the trigger (also with
        /// none); then each particle takes the tag left in its record now and those marked are
        /// removed at the start of the next step. Positions and velocities are read only. An
        /// exception thrown by edit is rethrown here, after the edits made before it are applied.</summary>
        public void ManipulateParticles(Action<ParticleBatch> edit)
        {
            if (edit == null) throw new ArgumentNullException("edit");
            var outer = editing;
            editing = edit;
            failure = null;
            try
            {
                PlumoNative.pm_manipulate_particles_in_trigger(Handle, EditCallback);
            }
            finally
            {
                editing = outer;
            }
            var thrown = failure;
            failure = null;
            if (thrown != null) ExceptionDispatchInfo.Capture(thrown).Throw();
        }

        // Exceptions never cross the native frames between here and ManipulateParticles.
        [MonoPInvokeCallback(typeof(ParticleCallback))]
        private static void Edit(IntPtr particles, long count)
        {
            try
            {
                editing(new ParticleBatch(particles, count));
            }
            catch (Exception e)
            {
                failure = e;
            }
        }
    }
}
