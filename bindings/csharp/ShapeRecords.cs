// The shape records of the C interface (PmShape and its members), field for field. Games build
// shapes through Shape; these are what crosses into the library.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Values of PmShape.type.</summary>
    public enum ShapeType : int
    {
        Box = 0,
        Circle = 1,
        Ellipse = 2,
        Capsule = 3,
        Polygon = 4,
    }

    /// <summary>Half width (x) and half height (y) of an axis-aligned rectangle, world units.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct BoxShape
    {
        public Vec2 HalfExtent;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct CircleShape
    {
        public float Radius;
    }

    /// <summary>Semi-axes along local x (a) and local y (b).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct EllipseShape
    {
        public float RadiusA;
        public float RadiusB;
    }

    /// <summary>Straight middle part from (-RectHalfLength, 0) to (+RectHalfLength, 0), caps of
    /// CapRadius.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CapsuleShape
    {
        public float RectHalfLength;
        public float CapRadius;
    }

    /// <summary>One closed ring, first vertex not repeated: NVertices PmVec2 records at Vertices,
    /// read only during the call they are passed to.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct PolygonShape
    {
        public int NVertices;
        public IntPtr Vertices;
    }

    /// <summary>The union of PmShape: every member at offset 0. Its alignment is the polygon
    /// pointer's, which puts it at offset 8 of PmShape on 64-bit targets (4 on 32-bit).</summary>
    [StructLayout(LayoutKind.Explicit)]
    public struct ShapeData
    {
        [FieldOffset(0)] public BoxShape Box;
        [FieldOffset(0)] public CircleShape Circle;
        [FieldOffset(0)] public EllipseShape Ellipse;
        [FieldOffset(0)] public CapsuleShape Capsule;
        [FieldOffset(0)] public PolygonShape Polygon;
    }

    /// <summary>PmShape: a shape tagged by Type, the member of Data that Type names. 24 bytes on
    /// 64-bit targets. Another Type value builds no shape and the create call returns NULL.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ShapeRecord
    {
        public ShapeType Type;
        public ShapeData Data;
    }
}
