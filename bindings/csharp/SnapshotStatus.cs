namespace Plumo
{
    /// <summary>What World.RestoreState did with a snapshot (pm_restore_state's result).</summary>
    public enum SnapshotStatus : int
    {
        /// <summary>The world took the snapshot.</summary>
        Restored = 0,
        /// <summary>The world has no device state yet (step it first).</summary>
        NotInitialized = 1,
        Truncated = 2,
        NotASnapshot = 3,
        AnotherVersion = 4,
        Corrupted = 5,
        /// <summary>The snapshot is of a world of another configuration.</summary>
        AnotherConfiguration = 6,
        /// <summary>It holds a value the world refuses (the warning names it).</summary>
        InvalidValue = 8,
    }
}
