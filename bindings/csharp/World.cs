// A world on a runtime the game owns, and the objects it creates.
using System;
using System.Runtime.InteropServices;
using Plumo.Taichi;

namespace Plumo
{
    /// <summary>A simulation world. It owns its native world and frees it once, on Dispose; the runtime stays the caller's and must outlive it. One thread at a time, never
    /// during its step. After Dispose every method throws ObjectDisposedException, and the bodies,
    /// colliders and triggers it made are stale.</summary>
    public sealed class World : IDisposable
    {
        private readonly WorldHandle handle;

        /// <summary>Creates a world on the runtime; device resources are created by the first step.
        /// Throws PlumoException when the library returns no world (a zero runtime, or it could not
        /// be created).</summary>
        public World(TiArch arch, IntPtr runtime, WorldConfig config) : this(Create(arch, runtime, config)) { }

        /// <summary>A world whose domain is surrounded by four static wall colliders of the given
        /// contact (null: the default contact, separating without friction); the same contact
        /// applies at the grid's border.</summary>
        public static World WithWalls(TiArch arch, IntPtr runtime, WorldConfig config, CollisionParameter? walls = null)
        {
            DeferredReleases.Run();
            if (!walls.HasValue) return new World(PlumoNative.pm_create_world_with_walls(arch, runtime, ref config, IntPtr.Zero));
            var contact = walls.Value;
            return new World(PlumoNative.pm_create_world_with_walls(arch, runtime, ref config, ref contact));
        }

        private static WorldHandle Create(TiArch arch, IntPtr runtime, WorldConfig config)
        {
            DeferredReleases.Run();
            return PlumoNative.pm_create_world(arch, runtime, ref config);
        }

        internal World(WorldHandle handle)
        {
            if (handle.IsInvalid) throw new PlumoException("The world could not be created.");
            this.handle = handle;
        }

        /// <summary>The native handle, for the declarations of PlumoNative.</summary>
        public WorldHandle Handle { get { return handle; } }

        public bool IsDisposed { get { return handle.IsClosed; } }

        /// <summary>Frees the world now. A world left to the collector is freed by the next world
        /// created, stepped or disposed on a game thread, not on the collector's thread.</summary>
        public void Dispose()
        {
            handle.Dispose();
            DeferredReleases.Run();
        }

        /// <summary>Advances the world by one frame of dt seconds; a non-finite dt, or one that
        /// would need more than 1048576 substeps, skips the frame with a warning, and a dt of 0 or
        /// below is a paused frame that runs nothing.</summary>
        public void Step(float dt)
        {
            DeferredReleases.Run();
            PlumoNative.pm_step(handle, dt);
        }

        public WorldConfig Config { get { return PlumoNative.pm_get_world_config(handle); } }

        /// <summary>Cells along x and y.</summary>
        public IVec2 GridResolution { get { return PlumoNative.pm_get_world_grid_resolution(handle); } }

        /// <summary>World units per second squared, from the next step on.</summary>
        public void SetGravity(Vec2 gravity) { PlumoNative.pm_set_gravity(handle, ref gravity); }

        /// <summary>Seconds of one substep, from the next step on.</summary>
        public void SetSubstepTimestep(float substepDt) { PlumoNative.pm_set_substep_timestep(handle, substepDt); }

        /// <summary>New domain from the current offset to offset + extent; the grid is rebuilt at once.</summary>
        public void SetExtent(Vec2 extent) { PlumoNative.pm_set_world_extent(handle, ref extent); }

        /// <summary>The offset takes effect at the start of the next step.</summary>
        public void SetOffset(Vec2 offset) { PlumoNative.pm_set_world_offset(handle, ref offset); }

        public void SetQueryEnabled(bool enabled) { PlumoNative.pm_set_world_query_enabled(handle, enabled ? 1 : 0); }

        /// <summary>Adaptive substeps: each frame takes the largest stable substep, never above the
        /// configured one, and runs whole (see the README's "Choosing a substep").</summary>
        public void SetAdaptiveSubsteps(bool adaptive) { PlumoNative.pm_set_adaptive_substeps(handle, adaptive ? 1 : 0); }

        /// <summary>The Courant number of the stable substep (0.3 by default).</summary>
        public void SetSubstepCourantNumber(float courantNumber) { PlumoNative.pm_set_substep_courant_number(handle, courantNumber); }

        /// <summary>Most substeps an adaptive frame runs (1000 by default).</summary>
        public void SetMaxSubstepsPerFrame(int maxSubsteps) { PlumoNative.pm_set_max_substeps_per_frame(handle, maxSubsteps); }

        /// <summary>The substeps the last step ran.</summary>
        public FrameSubsteps LastFrameSubsteps { get { return PlumoNative.pm_get_last_frame_substeps(handle); } }

        /// <summary>The last step's time per phase and its counts, with the queries answered since.</summary>
        public WorldProfile Profile { get { WorldProfile p; PlumoNative.pm_get_world_profile(handle, out p); return p; } }

        /// <summary>With on, every step waits for the device at the end of each phase to time it.</summary>
        public void SetProfileDeviceTimes(bool on) { PlumoNative.pm_set_profile_device_times(handle, on ? 1 : 0); }

        /// <summary>Scale of the triangle forces of mesh bodies, from the next step on.</summary>
        public void SetMeshBodyForceScale(float scale) { PlumoNative.pm_set_mesh_body_force_scale(handle, scale); }

        /// <summary>During the next step, pushes every grid node within radius of center (its rim
        /// included) with force for a total of duration seconds; a second call before the step
        /// replaces the first. A non-finite value is refused with a warning.</summary>
        public void AddForceField(Vec2 force, float duration, Vec2 center, float radius)
        {
            PlumoNative.pm_add_force_field(handle, ref force, duration, ref center, radius);
        }

        /// <summary>A new emitter of the world (every frame from frame 0 on, once given a body,
        /// whose copies live one step); it lives as long as the world.</summary>
        public BodyEmitter CreateBodyEmitter() { return BodyEmitter.Wrap(this, PlumoNative.pm_create_body_emitter(handle)); }

        // Ropes and pulleys need a world created with EnableConstraints; particles are named by
        // their slot as ReadParticles lists them now. Refusals print a warning and add nothing.

        /// <summary>A rope of at most length between the particles in two slots.</summary>
        public void AddDistanceConstraint(int particleA, int particleB, float length)
        {
            PlumoNative.pm_add_distance_constraint(handle, particleA, particleB, length);
        }

        /// <summary>A rope of at most length from the particle in a slot to a fixed point.</summary>
        public void AddDistanceConstraint(int particle, Vec2 point, float length)
        {
            PlumoNative.pm_add_distance_constraint_to_point(handle, particle, ref point, length);
        }

        /// <summary>A rope of total length from particleA over wheelA, then over wheelB, to particleB.</summary>
        public void AddPulleyConstraint(int particleA, int particleB, Vec2 wheelA, Vec2 wheelB, float length)
        {
            PlumoNative.pm_add_pulley_constraint(handle, particleA, particleB, ref wheelA, ref wheelB, length);
        }

        /// <summary>Passes of the constraint forces per substep (1 by default); 0 or less switches them off.</summary>
        public void SetConstraintIterations(int iterations) { PlumoNative.pm_set_constraint_iterations(handle, iterations); }

        public int DistanceConstraintCount { get { return PlumoNative.pm_get_distance_constraint_count(handle); } }
        public int PulleyConstraintCount { get { return PlumoNative.pm_get_pulley_constraint_count(handle); } }

        /// <summary>On, the same calls give the same bits in every world on the same device and
        /// build (replays, lockstep, rollback); off (the default) is faster.</summary>
        public void SetDeterministicStepping(bool on) { PlumoNative.pm_set_deterministic_stepping(handle, on ? 1 : 0); }

        /// <summary>A snapshot of everything a later step reads (the format is in
        /// plumo/world_snapshot.hpp). Throws PlumoException when the world has no device state
        /// yet (before its first step).</summary>
        public byte[] SaveState()
        {
            ulong size;
            int status = PlumoNative.pm_save_state(handle, null, 0, out size);
            while (status == 2)
            {
                var buffer = new byte[size];
                status = PlumoNative.pm_save_state(handle, buffer, (ulong)buffer.Length, out size);
                if (status == 0) return buffer;
            }
            throw new PlumoException("The world has no state to save yet (step it first).");
        }

        /// <summary>Replaces the world's state by a snapshot of a world of the same configuration;
        /// its bodies, colliders and triggers keep naming their objects. Returns why it refused
        /// (the world is then unchanged, with a warning), or Restored.</summary>
        public SnapshotStatus RestoreState(byte[] snapshot)
        {
            if (snapshot == null) throw new ArgumentNullException("snapshot");
            return (SnapshotStatus)PlumoNative.pm_restore_state(handle, snapshot, (ulong)snapshot.Length);
        }

        /// <summary>During the next step, gives every grid node within radius (world units) of
        /// center, its rim included, the momentum impulse. A second call before the step replaces
        /// the first.</summary>
        public void ApplyImpulseInCircularArea(Vec2 impulse, Vec2 center, float radius)
        {
            PlumoNative.pm_apply_impulse_in_circular_area(handle, ref impulse, ref center, radius);
        }

        // Creation returns at once; the next step samples a body and adds its particles, or refuses
        // it with "Too many particles!", which makes it stale. Null when the library refuses the
        // call (it prints why).

        /// <summary>A body sampled inside shape (world units, in the frame of kinematics).</summary>
        public Body CreateBody(Material material, Kinematics kinematics, Shape shape, int tag = 0)
        {
            using (var pinned = shape.Pin())
            {
                var record = pinned.Record;
                return Body.Wrap(this, PlumoNative.pm_create_body(handle, ref material, ref kinematics, ref record, tag));
            }
        }

        /// <summary>A body of one particle per local position; none makes a body without particles
        /// that still takes an id.</summary>
        public Body CreateCustomBody(Material material, Kinematics kinematics, Vec2[] positions, int tag = 0)
        {
            if (positions == null) throw new ArgumentNullException("positions");
            return Body.Wrap(this, PlumoNative.pm_create_custom_body(handle, ref material, ref kinematics,
                                                                    positions.Length, positions, tag));
        }

        /// <summary>A body of one particle per vertex and one triangle per three indices.</summary>
        public Body CreateMeshBody(Material material, Kinematics kinematics, Vec2[] vertices, int[] indices, int tag = 0)
        {
            if (vertices == null) throw new ArgumentNullException("vertices");
            if (indices == null) throw new ArgumentNullException("indices");
            return Body.Wrap(this, PlumoNative.pm_create_mesh_body(handle, ref material, ref kinematics, vertices.Length,
                                                                  vertices, indices.Length, indices, tag));
        }

        /// <summary>A collider with the next collider id (from 0), put on the grid by the next step.</summary>
        public Collider CreateCollider(Kinematics kinematics, Shape shape, CollisionParameter parameter)
        {
            using (var pinned = shape.Pin())
            {
                var record = pinned.Record;
                return Collider.Wrap(this, PlumoNative.pm_create_collider(handle, ref kinematics, ref record, ref parameter));
            }
        }

        /// <summary>A trigger with the next trigger id (from 1), put on the grid by the next step.
        /// Null at capacity ("Too many triggers"); with world query off it warns that it won't work.</summary>
        public Trigger CreateTrigger(Kinematics kinematics, Shape shape)
        {
            using (var pinned = shape.Pin())
            {
                var record = pinned.Record;
                return Trigger.Wrap(this, PlumoNative.pm_create_trigger(handle, ref kinematics, ref record));
            }
        }

        /// <summary>Copies the live particles as the last step with world query on read them back
        /// (one entry per slot, in slot order) into the given arrays (null ones are left out) and
        /// returns their number. Nothing is written when that number is above the shortest array
        /// given: call again with longer ones (no array at all asks for the number). Waits for
        /// nothing: a copy from host memory.</summary>
        public int ReadParticles(Vec2[] positions, Vec2[] velocities, int[] bodyIds, int[] tags, int[] ids)
        {
            var given = new Array[] { positions, velocities, bodyIds, tags, ids };
            var pins = new GCHandle[given.Length];
            var addresses = new IntPtr[given.Length];
            int capacity = int.MaxValue;
            try
            {
                for (int i = 0; i < given.Length; ++i)
                {
                    if (given[i] == null) continue;
                    pins[i] = GCHandle.Alloc(given[i], GCHandleType.Pinned);
                    addresses[i] = pins[i].AddrOfPinnedObject();
                    capacity = Math.Min(capacity, given[i].Length);
                }
                var arrays = new ParticleArrays
                {
                    Positions = addresses[0], Velocities = addresses[1], BodyIds = addresses[2],
                    Tags = addresses[3], Ids = addresses[4],
                };
                return PlumoNative.pm_read_particles(handle, ref arrays, capacity == int.MaxValue ? 0 : capacity);
            }
            finally
            {
                foreach (var pin in pins)
                    if (pin.IsAllocated) pin.Free();
            }
        }

        /// <summary>The descriptor of a world array (no data moves); valid until the world's
        /// boundary changes or the world is disposed. Its memory is zero when the world's device
        /// resources could not be created; an unknown id gives an empty descriptor.</summary>
        public TiNdArray GetBuffer(BufferId id)
        {
            var ndarray = new TiNdArray();
            ndarray.Shape.Dims = new uint[16];
            ndarray.ElemShape.Dims = new uint[16];
            PlumoNative.pm_get_buffer(handle, id, ref ndarray);
            return ndarray;
        }

        /// <summary>Paints the fine collider counts or the fine trigger ids into a 2D R32F storage
        /// texture of at least the fine grid's size (another texture gets a warning), texel (x, y) =
        /// scale x cell (x, y). Needs debug output.</summary>
        public void ExportBufferToTexture(BufferId id, bool yFlipped, float scale, TiTexture texture)
        {
            PlumoNative.pm_export_buffer_to_texture(handle, id, yFlipped ? 1 : 0, scale, ref texture);
        }
    }
}
