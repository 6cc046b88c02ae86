// What the last frame ran (PmFrameSubsteps).
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>The substeps of the last frame (12 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FrameSubsteps
    {
        /// <summary>Number of substeps.</summary>
        public int Count;
        /// <summary>Length of each, seconds.</summary>
        public float SubstepDt;
        /// <summary>Count * SubstepDt: below the frame's dt when capped or when fixed substeps drop
        /// the time left over.</summary>
        public float SimulatedDt;
    }
}
