// A shape as a game describes it: world units, in the frame of the kinematics it is created with.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>A box, circle, ellipse, capsule or polygon. A polygon keeps its vertex array and
    /// pins it only during the call that reads it.</summary>
    public struct Shape
    {
        private ShapeRecord record;
        private Vec2[] vertices;

        /// <summary>An axis-aligned rectangle of half width halfX and half height halfY.</summary>
        public static Shape Box(float halfX, float halfY)
        {
            var s = Of(ShapeType.Box);
            s.record.Data.Box.HalfExtent = new Vec2(halfX, halfY);
            return s;
        }

        public static Shape Circle(float radius)
        {
            var s = Of(ShapeType.Circle);
            s.record.Data.Circle.Radius = radius;
            return s;
        }

        /// <summary>Semi-axes a along local x and b along local y.</summary>
        public static Shape Ellipse(float radiusA, float radiusB)
        {
            var s = Of(ShapeType.Ellipse);
            s.record.Data.Ellipse.RadiusA = radiusA;
            s.record.Data.Ellipse.RadiusB = radiusB;
            return s;
        }

        /// <summary>A straight middle part from (-rectHalfLength, 0) to (+rectHalfLength, 0) with
        /// caps of capRadius.</summary>
        public static Shape Capsule(float rectHalfLength, float capRadius)
        {
            var s = Of(ShapeType.Capsule);
            s.record.Data.Capsule.RectHalfLength = rectHalfLength;
            s.record.Data.Capsule.CapRadius = capRadius;
            return s;
        }

        /// <summary>One closed ring, first vertex not repeated; an empty array gives an empty ring.</summary>
        public static Shape Polygon(Vec2[] ring)
        {
            if (ring == null) throw new ArgumentNullException("ring");
            var s = Of(ShapeType.Polygon);
            s.vertices = (Vec2[])ring.Clone();
            s.record.Data.Polygon.NVertices = ring.Length;
            return s;
        }

        /// <summary>The record as given, for shape types the constructors above do not make; a
        /// polygon's vertex pointer must stay valid through the calls it is passed to.</summary>
        public static Shape FromRecord(ShapeRecord record)
        {
            var s = new Shape();
            s.record = record;
            return s;
        }

        public ShapeType Type { get { return record.Type; } }

        private static Shape Of(ShapeType type)
        {
            var s = new Shape();
            s.record.Type = type;
            return s;
        }

        /// <summary>The record with its vertices pinned until the result is disposed.</summary>
        internal PinnedShape Pin() { return new PinnedShape(record, vertices); }
    }

    internal struct PinnedShape : IDisposable
    {
        public readonly ShapeRecord Record;
        private GCHandle pin;

        public PinnedShape(ShapeRecord record, Vec2[] vertices)
        {
            pin = default(GCHandle);
            if (vertices != null && vertices.Length > 0)
            {
                pin = GCHandle.Alloc(vertices, GCHandleType.Pinned);
                record.Data.Polygon.Vertices = pin.AddrOfPinnedObject();
            }
            Record = record;
        }

        public void Dispose()
        {
            if (pin.IsAllocated) pin.Free();
        }
    }
}
