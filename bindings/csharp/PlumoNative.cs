// Declarations of every function of the C interface (plumo.h), under their C names. Worlds and
// kernel module caches travel as their owning handles; bodies, colliders and triggers as IntPtr
// (non-owning; a stale one makes every call warn once, do nothing and return zeros). Records are
// passed by reference and read during the call only.
using System;
using System.Runtime.InteropServices;
using Plumo.Taichi;

namespace Plumo
{
    /// <summary>Called with count records (count may be 0) at the first of particles; it may change
    /// Tag and Remove of any of them. Under an ahead-of-time compiled runtime it must be a static
    /// method marked [MonoPInvokeCallback(typeof(ParticleCallback))].</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void ParticleCallback(IntPtr particles, long count);

    /// <summary>World arrays a host can reach without copying (pm_get_buffer) and paint into a
    /// texture (pm_export_buffer_to_texture, GridColliderNumFine and GridTriggerIdFine only).</summary>
    public enum BufferId : uint
    {
        /// <summary>i32 [1]: the particle count.</summary>
        ParticleNum = 0,
        /// <summary>f32 [max_n_particles] x 2, live rows first.</summary>
        ParticlePosition = 1,
        /// <summary>f32 [max_n_particles] x 2.</summary>
        ParticleVelocity = 2,
        /// <summary>i32 [max_n_particles].</summary>
        ParticleTag = 3,
        /// <summary>i32 [max_n_particles].</summary>
        ParticleId = 4,
        /// <summary>i32 [fine x, fine y]: colliders covering each cell.</summary>
        GridColliderNumFine = 5,
        /// <summary>i32 [fine x, fine y]: trigger id, -1 for none.</summary>
        GridTriggerIdFine = 6,
        /// <summary>i32 [max_n_elements] x 3: triangle particle rows.</summary>
        ElementIndices = 7,
    }

    /// <summary>The C functions, C calling convention on every platform.</summary>
    public static class PlumoNative
    {
        public const string Library = "plumo";

        // Worlds
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern WorldHandle pm_create_world(TiArch arch, IntPtr runtime, [In] ref WorldConfig config);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_destroy_world(IntPtr world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_step(WorldHandle world, float dt);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern WorldConfig pm_get_world_config(WorldHandle world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IVec2 pm_get_world_grid_resolution(WorldHandle world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_gravity(WorldHandle world, [In] ref Vec2 gravity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_substep_timestep(WorldHandle world, float substepDt);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_world_extent(WorldHandle world, [In] ref Vec2 extent);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_world_offset(WorldHandle world, [In] ref Vec2 offset);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_world_query_enabled(WorldHandle world, int enabled);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_adaptive_substeps(WorldHandle world, int enabled);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_substep_courant_number(WorldHandle world, float courantNumber);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_max_substeps_per_frame(WorldHandle world, int maxSubsteps);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern FrameSubsteps pm_get_last_frame_substeps(WorldHandle world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_get_world_profile(WorldHandle world, out WorldProfile profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_profile_device_times(WorldHandle world, int enabled);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_save_state(WorldHandle world, byte[] buffer, ulong capacity, out ulong size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_restore_state(WorldHandle world, byte[] data, ulong size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_deterministic_stepping(WorldHandle world, int enabled);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern WorldConfig pm_default_world_config();
        /// <summary>With walls: the four static wall colliders' contact.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern WorldHandle pm_create_world_with_walls(TiArch arch, IntPtr runtime, [In] ref WorldConfig config, [In] ref CollisionParameter walls);
        /// <summary>With walls of the default contact (walls NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern WorldHandle pm_create_world_with_walls(TiArch arch, IntPtr runtime, [In] ref WorldConfig config, IntPtr walls);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_message_callback(MessageCallback callback, IntPtr userData);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern KernelModuleCacheHandle pm_create_kernel_module_cache(TiArch arch, IntPtr runtime);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_destroy_kernel_module_cache(IntPtr cache);

        // Bodies
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_body(WorldHandle world, [In] ref Material material, [In] ref Kinematics kinematics, [In] ref ShapeRecord shape, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_custom_body(WorldHandle world, [In] ref Material material, [In] ref Kinematics kinematics, int n, [In] Vec2[] positions, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_mesh_body(WorldHandle world, [In] ref Material material, [In] ref Kinematics kinematics, int nVertices, [In] Vec2[] vertices, int nIndices, [In] int[] indices, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_destroy_body(IntPtr body);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_body_is_valid(IntPtr body);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_get_body_id(IntPtr body);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_material(IntPtr body, [In] ref Material material);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_tag(IntPtr body, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_apply_linear_impulse(IntPtr body, [In] ref Vec2 impulse);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_apply_angular_impulse(IntPtr body, float impulse);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_get_rigid_body_kinematics(IntPtr body, out Kinematics kinematics);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_rigid_body_velocity(IntPtr body, [In] ref Vec2 linearVelocity, float angularVelocity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_apply_impulse_in_circular_area(WorldHandle world, [In] ref Vec2 impulse, [In] ref Vec2 center, float radius);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_mesh_body_force_scale(WorldHandle world, float scale);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_material_type(IntPtr body, int type);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_mobility(IntPtr body, int mobility);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_linear_velocity(IntPtr body, [In] ref Vec2 velocity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_angular_velocity(IntPtr body, float angularVelocity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_add_force_field(WorldHandle world, [In] ref Vec2 force, float duration, [In] ref Vec2 center, float radius);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_body_emitter(WorldHandle world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_body_emitter_is_valid(IntPtr emitter);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_emitter_body(IntPtr emitter, [In] ref Material material, [In] ref Kinematics kinematics, [In] ref ShapeRecord shape, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_emitter_mesh_body(IntPtr emitter, [In] ref Material material, [In] ref Kinematics kinematics, int nVertices, [In] Vec2[] vertices, int nIndices, [In] int[] indices, int tag);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_emitter_frames(IntPtr emitter, int firstFrame, int endFrame);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_emitter_frequency(IntPtr emitter, int frames);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_body_emitter_lifetime(IntPtr emitter, int steps);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_emit_body(IntPtr emitter);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_add_distance_constraint(WorldHandle world, int particleA, int particleB, float length);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_add_distance_constraint_to_point(WorldHandle world, int particle, [In] ref Vec2 point, float length);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_add_pulley_constraint(WorldHandle world, int particleA, int particleB, [In] ref Vec2 wheelA, [In] ref Vec2 wheelB, float length);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_constraint_iterations(WorldHandle world, int iterations);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_get_distance_constraint_count(WorldHandle world);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_get_pulley_constraint_count(WorldHandle world);

        // Colliders
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_collider(WorldHandle world, [In] ref Kinematics kinematics, [In] ref ShapeRecord shape, [In] ref CollisionParameter parameter);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_destroy_collider(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_collider_is_valid(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern Vec2 pm_get_collider_position(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern float pm_get_collider_rotation(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern Vec2 pm_get_collider_linear_velocity(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern float pm_get_collider_angular_velocity(IntPtr collider);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_collider_position(IntPtr collider, [In] ref Vec2 position);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_collider_rotation(IntPtr collider, float rotation);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_collider_linear_velocity(IntPtr collider, [In] ref Vec2 velocity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_collider_angular_velocity(IntPtr collider, float angularVelocity);

        // Triggers
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr pm_create_trigger(WorldHandle world, [In] ref Kinematics kinematics, [In] ref ShapeRecord shape);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_destroy_trigger(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_trigger_is_valid(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern Vec2 pm_get_trigger_position(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern float pm_get_trigger_rotation(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_trigger_position(IntPtr trigger, [In] ref Vec2 position);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_set_trigger_rotation(IntPtr trigger, float rotation);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_query_trigger_overlapped(IntPtr trigger);

        // Particles in triggers
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_query_trigger_overlapped_by_tag(IntPtr trigger, int tag, int mask);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_query_particle_num_in_trigger(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_query_particle_num_in_trigger_by_tag(IntPtr trigger, int tag, int mask);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_remove_particles_in_trigger(IntPtr trigger);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_remove_particles_in_trigger_by_tag(IntPtr trigger, int tag, int mask);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_manipulate_particles_in_trigger(IntPtr trigger, ParticleCallback callback);

        // Buffers and textures
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int pm_read_particles(WorldHandle world, [In] ref ParticleArrays arrays, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_get_buffer(WorldHandle world, BufferId bufferId, ref TiNdArray ndarray);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern void pm_export_buffer_to_texture(WorldHandle world, BufferId bufferId, int yFlipped, float scale, [In] ref TiTexture texture);
    }
}
