using System;

namespace Plumo
{
    /// <summary>Thrown when the library returns no object where the binding must give one (a
    /// world, a kernel module cache).</summary>
    public sealed class PlumoException : Exception
    {
        public PlumoException(string message) : base(message) { }
    }
}
