// Two-component value types laid out as the C interface's PmVec2 and PmIVec2.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Two 32-bit floats (PmVec2): a position in world units, a velocity in world units
    /// per second, an impulse, a size.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Vec2 : IEquatable<Vec2>
    {
        public float X;
        public float Y;

        public Vec2(float x, float y)
        {
            X = x;
            Y = y;
        }

        public static readonly Vec2 Zero = new Vec2(0f, 0f);

        public static Vec2 operator +(Vec2 a, Vec2 b) { return new Vec2(a.X + b.X, a.Y + b.Y); }
        public static Vec2 operator -(Vec2 a, Vec2 b) { return new Vec2(a.X - b.X, a.Y - b.Y); }
        public static Vec2 operator *(Vec2 a, float s) { return new Vec2(a.X * s, a.Y * s); }
        public static bool operator ==(Vec2 a, Vec2 b) { return a.Equals(b); }
        public static bool operator !=(Vec2 a, Vec2 b) { return !a.Equals(b); }

        public bool Equals(Vec2 other) { return X == other.X && Y == other.Y; }
        public override bool Equals(object obj) { return obj is Vec2 && Equals((Vec2)obj); }
        public override int GetHashCode() { return X.GetHashCode() * 397 ^ Y.GetHashCode(); }
        public override string ToString() { return "(" + X + ", " + Y + ")"; }

#if UNITY_5_3_OR_NEWER
        public static implicit operator Vec2(UnityEngine.Vector2 v) { return new Vec2(v.x, v.y); }
        public static implicit operator UnityEngine.Vector2(Vec2 v) { return new UnityEngine.Vector2(v.X, v.Y); }
#endif
    }

    /// <summary>Two 32-bit signed integers (PmIVec2), such as a grid size in cells.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct IVec2 : IEquatable<IVec2>
    {
        public int X;
        public int Y;

        public IVec2(int x, int y)
        {
            X = x;
            Y = y;
        }

        public static bool operator ==(IVec2 a, IVec2 b) { return a.Equals(b); }
        public static bool operator !=(IVec2 a, IVec2 b) { return !a.Equals(b); }

        public bool Equals(IVec2 other) { return X == other.X && Y == other.Y; }
        public override bool Equals(object obj) { return obj is IVec2 && Equals((IVec2)obj); }
        public override int GetHashCode() { return X * 397 ^ Y; }
        public override string ToString() { return "(" + X + ", " + Y + ")"; }
    }
}
