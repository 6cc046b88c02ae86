// What the last frame cost (PmWorldProfile).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>The last frame's profile: per phase, the host time in milliseconds and, with device
    /// timing on, the time until the device finished the phase's work (0 otherwise). The phases are
    /// update (removals, emitters, new bodies, colliders, triggers), lifetime (bounds, removal mask,
    /// lifetime pass, compaction), substeps, read-back (trigger states and host mirrors) and queries
    /// (answered since the step); frame is the step with its queries, the sum of the five. Counts:
    /// substeps, compute dispatches of the step, and the world's live particles, bodies, colliders
    /// and triggers after it.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct WorldProfile
    {
        public float UpdateHostMs, UpdateDeviceMs;
        public float LifetimeHostMs, LifetimeDeviceMs;
        public float SubstepsHostMs, SubstepsDeviceMs;
        public float ReadBackHostMs, ReadBackDeviceMs;
        public float QueriesHostMs, QueriesDeviceMs;
        public float FrameHostMs, FrameDeviceMs;
        /// <summary>1 when the device times were measured.</summary>
        public int DeviceTimed;
        public int SubstepCount;
        public int DispatchCount;
        public int ParticleCount;
        public int BodyCount;
        public int ColliderCount;
        public int TriggerCount;
    }
}
