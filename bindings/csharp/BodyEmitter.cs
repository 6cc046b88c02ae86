using System;

namespace Plumo
{
    /// <summary>An emitter of a world, over its native handle: it adds a copy of its body every
    /// Frequency frames of its window, and each copy is removed after its lifetime. It lives as long
    /// as its world; once the world is disposed it is stale (IsValid false, every other call warns
    /// and does nothing).</summary>
    public sealed class BodyEmitter
    {
        internal static BodyEmitter Wrap(World world, IntPtr handle)
        {
            return handle == IntPtr.Zero ? null : new BodyEmitter(world, handle);
        }

        private BodyEmitter(World world, IntPtr handle)
        {
            World = world;
            Handle = handle;
        }

        public World World { get; private set; }
        public IntPtr Handle { get; private set; }

        public bool IsValid { get { return PlumoNative.pm_body_emitter_is_valid(Handle) != 0; } }

        /// <summary>Each emission adds a body sampled inside shape, as World.CreateBody makes it.</summary>
        public void SetBody(Material material, Kinematics kinematics, Shape shape, int tag = 0)
        {
            using (var pinned = shape.Pin())
            {
                var record = pinned.Record;
                PlumoNative.pm_set_body_emitter_body(Handle, ref material, ref kinematics, ref record, tag);
            }
        }

        /// <summary>Each emission adds a mesh body, as World.CreateMeshBody makes it (no indices: one
        /// particle per vertex).</summary>
        public void SetMeshBody(Material material, Kinematics kinematics, Vec2[] vertices, int[] indices, int tag = 0)
        {
            if (vertices == null) throw new ArgumentNullException("vertices");
            if (indices == null) throw new ArgumentNullException("indices");
            PlumoNative.pm_set_body_emitter_mesh_body(Handle, ref material, ref kinematics, vertices.Length, vertices,
                                                      indices.Length, indices, tag);
        }

        /// <summary>Emits in the frames from firstFrame up to endFrame, not including it.</summary>
        public void SetFrames(int firstFrame, int endFrame) { PlumoNative.pm_set_body_emitter_frames(Handle, firstFrame, endFrame); }

        /// <summary>Frames between emissions; 0 never emits by itself.</summary>
        public void SetFrequency(int frames) { PlumoNative.pm_set_body_emitter_frequency(Handle, frames); }

        /// <summary>Steps each emitted body lives; 1 or less means one step.</summary>
        public void SetLifetime(int steps) { PlumoNative.pm_set_body_emitter_lifetime(Handle, steps); }

        /// <summary>One emission now, whatever the frame, once the emitter has a body.</summary>
        public void Emit() { PlumoNative.pm_emit_body(Handle); }
    }
}
