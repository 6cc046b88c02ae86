// The last frame's profile (PmWorldProfile).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>What the last step cost and what the world held after it. Per phase, the host
    /// time in milliseconds and, with device timing on (World.SetProfileDeviceTimes), the time
    /// until the device finished the phase's work (0 otherwise). Phases: update (removals,
    /// emitters, new bodies, colliders, triggers), lifetime (bounds, removal mask, lifetime pass,
    /// compaction), substeps, read-back (trigger states and host mirrors) and queries (answered
    /// since the step); the frame is the step with its queries, the sum of the five.</summary>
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
        /// <summary>Compute dispatches the world's kernels queued in the step.</summary>
        public int DispatchCount;
        public int ParticleCount;
        public int BodyCount;
        public int ColliderCount;
        public int TriggerCount;
    }
}
