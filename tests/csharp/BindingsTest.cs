// The C# bindings, compiled by Mono's compiler and run by Mono against the built libraries on the
// real runtime. First the records' layouts against what the C compiler prints and the declarations
// against the C headers (both stop the program before any call when they fail), then worlds,
// bodies, colliders and triggers through the bindings, and the engine plugin beside a stand-in of
// the engine's task queue.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using System.Threading;
using Plumo;
using Plumo.Taichi;

static class BindingsTest
{
    static int checks;
    static int failures;

    static void Check(bool condition, string what, [CallerLineNumber] int line = 0)
    {
        ++checks;
        if (condition) return;
        ++failures;
        Console.WriteLine("BindingsTest.cs:" + line + ": check failed: " + what);
    }

    static void Fail(string what)
    {
        ++checks;
        ++failures;
        Console.WriteLine(what);
    }

    static void Throws<E>(Action action, string what, [CallerLineNumber] int line = 0) where E : Exception
    {
        Exception thrown = null;
        try { action(); }
        catch (Exception e) { thrown = e; }
        Check(thrown is E, what + " throws " + typeof(E).Name + " (got " + (thrown == null ? "nothing" : thrown.GetType().Name) + ")", line);
    }

    static int Main(string[] args)
    {
        var options = Options(args);
        CheckRecordLayouts(options["--layouts"][0], options["--header"]);
        CheckDeclarations(options["--header"]);
        CheckEnumValues(options["--header"]);
        if (failures > 0) return Report();

        IntPtr runtime = TaichiNative.ti_create_runtime(TiArch.Vulkan, 0);
        if (runtime == IntPtr.Zero)
        {
            Console.WriteLine("no Vulkan runtime");
            return 1;
        }
        WorldsAndTheirSettings(runtime);
        BodiesTriggersAndParticlePositions(runtime);
        CollidersAndPolygonShapes(runtime);
        ParticleCallbacksTagAndRemove(runtime);
        DefaultsWallsProfileAndMessages(runtime);
        RefusalsAndStaleHandles(runtime);
        LevelsSnapshotsAndDeterminism(runtime);
        RestoresGiveHandlesTheirObjects(runtime);
        CollectedWorldsAreFreedOnTheGameThread(runtime);
        EngineBridgeQueuesOnTheRenderThread(runtime, options["--taichi-unity"][0]);
        TaichiNative.ti_destroy_runtime(runtime);
        int status = Report();
        Console.Out.Flush();
        // Leaves without the libraries' static destructors: the stand-in queue's would join its
        // thread, which Mono has attached for the callbacks it ran, while Mono shuts down.
        _exit(status);
        return status;
    }

    [DllImport("libc.so.6")] static extern void _exit(int status);

    static int Report()
    {
        Console.WriteLine((checks - failures) + " passed, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    static Dictionary<string, List<string>> Options(string[] args)
    {
        var options = new Dictionary<string, List<string>>();
        for (int i = 0; i + 1 < args.Length; i += 2)
        {
            if (!options.ContainsKey(args[i])) options[args[i]] = new List<string>();
            options[args[i]].Add(args[i + 1]);
        }
        foreach (var name in new[] { "--layouts", "--header", "--taichi-unity" })
            if (!options.ContainsKey(name)) throw new ArgumentException("missing " + name);
        return options;
    }

    // ---- Layouts ---------------------------------------------------------------------------

    // Each C record and its C# mirror; the C field "linear_velocity" is the C# field "LinearVelocity".
    static readonly Dictionary<string, Type> Mirrors = new Dictionary<string, Type>
    {
        { "PmVec2", typeof(Vec2) }, { "PmIVec2", typeof(IVec2) },
        { "PmBoxShape", typeof(BoxShape) }, { "PmCircleShape", typeof(CircleShape) },
        { "PmEllipseShape", typeof(EllipseShape) }, { "PmCapsuleShape", typeof(CapsuleShape) },
        { "PmPolygonShape", typeof(PolygonShape) }, { "PmShape", typeof(ShapeRecord) },
        { "PmKinematics", typeof(Kinematics) }, { "PmMaterial", typeof(Material) },
        { "PmCollisionParameter", typeof(CollisionParameter) }, { "PmParticle", typeof(Particle) },
        { "PmWorldConfig", typeof(WorldConfig) }, { "PmFrameSubsteps", typeof(FrameSubsteps) },
        { "PmWorldProfile", typeof(WorldProfile) }, { "PmParticleArrays", typeof(ParticleArrays) },
        { "TiNdShape", typeof(TiNdShape) }, { "TiNdArray", typeof(TiNdArray) },
        { "TiImageExtent", typeof(TiImageExtent) }, { "TiTexture", typeof(TiTexture) },
        { "TiMemoryAllocateInfo", typeof(TiMemoryAllocateInfo) }, { "TiMemorySlice", typeof(TiMemorySlice) },
    };

    static string PascalCase(string cName)
    {
        return string.Concat(cName.Split('_').Select(w => char.ToUpperInvariant(w[0]) + w.Substring(1)));
    }

    static void CheckRecordLayouts(string layoutProgram, List<string> headers)
    {
        var sizes = new Dictionary<string, int>();
        var offsets = new List<KeyValuePair<string, int>>();
        foreach (var line in Run(layoutProgram).Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries))
        {
            var parts = line.Split(' ');
            if (parts[0].Contains(".")) offsets.Add(new KeyValuePair<string, int>(parts[0], int.Parse(parts[1])));
            else sizes[parts[0]] = int.Parse(parts[1]);
        }
        foreach (var header in headers)
            foreach (Match m in Regex.Matches(File.ReadAllText(header), @"typedef\s+struct\s+(Pm\w+)\s*\{"))
                if (!sizes.ContainsKey(m.Groups[1].Value))
                    Fail("record " + m.Groups[1].Value + " of " + Path.GetFileName(header) + " has no layout printed by the C side");

        var cFields = new HashSet<string>();
        foreach (var record in sizes)
        {
            Type mirror;
            if (!Mirrors.TryGetValue(record.Key, out mirror))
            {
                Fail("record " + record.Key + " has no C# mirror");
                continue;
            }
            int size = Marshal.SizeOf(mirror);
            if (size != record.Value)
                Fail(record.Key + ": " + record.Value + " bytes in C, " + size + " in C# " + mirror.Name);
        }
        foreach (var field in offsets)
        {
            var path = field.Key.Split('.');
            Type type;
            if (!Mirrors.TryGetValue(path[0], out type)) continue;
            string csharpPath = type.Name;
            int offset = 0;
            for (int i = 1; i < path.Length && type != null; ++i)
            {
                string name = PascalCase(path[i]);
                csharpPath += "." + name;
                FieldInfo info = type.GetField(name, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
                if (info == null)
                {
                    Fail(field.Key + ": C# " + csharpPath + " does not exist");
                    type = null;
                    break;
                }
                if (i == 1) cFields.Add(type.Name + "." + name);
                offset += (int)Marshal.OffsetOf(type, name);
                type = info.FieldType;
            }
            if (type != null && offset != field.Value)
                Fail(field.Key + ": offset " + field.Value + " in C, " + offset + " in C# " + csharpPath);
        }
        foreach (var mirror in Mirrors.Values)
            foreach (var info in mirror.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic))
                if (!cFields.Contains(mirror.Name + "." + info.Name))
                    Fail("C# " + mirror.Name + "." + info.Name + " mirrors no field the C side printed");
    }

    static string Run(string program)
    {
        var start = new ProcessStartInfo(program) { UseShellExecute = false, RedirectStandardOutput = true };
        using (var process = Process.Start(start))
        {
            string output = process.StandardOutput.ReadToEnd();
            process.WaitForExit();
            if (process.ExitCode != 0) throw new Exception(program + " exited with " + process.ExitCode);
            return output;
        }
    }

    // ---- Declarations ------------------------------------------------------------------------

    // Every function a header exports is declared, under its name and with as many parameters, by
    // the class of its library; and the classes declare nothing else.
    static void CheckDeclarations(List<string> headers)
    {
        // A function may have overloads (a record pointer that may be NULL as a ref and as an IntPtr).
        var declared = new Dictionary<string, List<MethodInfo>>();
        foreach (var type in new[] { typeof(PlumoNative), typeof(PlumoUnityNative) })
            foreach (var method in type.GetMethods(BindingFlags.Public | BindingFlags.Static))
                if ((method.Attributes & MethodAttributes.PinvokeImpl) != 0)
                {
                    if (!declared.ContainsKey(method.Name)) declared[method.Name] = new List<MethodInfo>();
                    declared[method.Name].Add(method);
                }

        var exported = new HashSet<string>();
        foreach (var header in headers)
        {
            string text = Regex.Replace(File.ReadAllText(header), @"/\*.*?\*/|//[^\n]*", " ", RegexOptions.Singleline);
            Type owner = Path.GetFileName(header) == "plumo_unity.h" ? typeof(PlumoUnityNative) : typeof(PlumoNative);
            foreach (Match m in Regex.Matches(text, @"PLUMO_API\s+[^;{]*?\b(\w+)\s*\(([^)]*)\)\s*;"))
            {
                string name = m.Groups[1].Value;
                string parameters = m.Groups[2].Value.Trim();
                int cCount = parameters == "" || parameters == "void" ? 0 : parameters.Split(',').Length;
                exported.Add(name);
                List<MethodInfo> methods;
                if (!declared.TryGetValue(name, out methods))
                {
                    Fail(name + " (" + Path.GetFileName(header) + ") has no declaration in the C# bindings");
                    continue;
                }
                foreach (var method in methods)
                {
                    if (method.DeclaringType != owner)
                        Fail(name + " is declared in " + method.DeclaringType.Name + ", not in " + owner.Name);
                    else if (method.GetParameters().Length != cCount)
                        Fail(name + ": " + cCount + " parameters in C, " + method.GetParameters().Length + " in C#");
                }
            }
        }
        if (exported.Count == 0) Fail("no PLUMO_API function found in the headers");
        foreach (var name in declared.Keys)
            if (!exported.Contains(name)) Fail("the C# bindings declare " + name + ", which no header exports");
    }

    // Every enum of the headers has its C# enum (PmMaterialType: MaterialType) with the same members
    // (PM_MATERIAL_TYPE_SNOW: Snow) and values, and no other member. The library's build checks the
    // C values against the kernels' constants, so this ties the bindings to the same source.
    static void CheckEnumValues(List<string> headers)
    {
        int enums = 0;
        foreach (var header in headers)
        {
            string text = Regex.Replace(File.ReadAllText(header), @"/\*.*?\*/|//[^\n]*", " ", RegexOptions.Singleline);
            foreach (Match m in Regex.Matches(text, @"typedef\s+enum\s+Pm(\w+)\s*\{([^}]*)\}"))
            {
                ++enums;
                string name = m.Groups[1].Value;
                Type type = typeof(World).Assembly.GetType("Plumo." + name);
                if (type == null || !type.IsEnum)
                {
                    Fail("Pm" + name + " (" + Path.GetFileName(header) + ") has no C# enum " + name);
                    continue;
                }
                var members = Regex.Matches(m.Groups[2].Value, @"(\w+)\s*=\s*(\w+)").Cast<Match>()
                                   .Select(e => e.Groups[1].Value).ToList();
                string prefix = CommonWordPrefix(members);
                var expected = new Dictionary<string, long>();
                foreach (Match e in Regex.Matches(m.Groups[2].Value, @"(\w+)\s*=\s*(\d+)\b(?!x)"))
                    if (!e.Groups[1].Value.EndsWith("_MAX_ENUM"))
                        expected[Pascal(e.Groups[1].Value.Substring(prefix.Length))] = long.Parse(e.Groups[2].Value);
                foreach (var member in expected)
                {
                    if (!Enum.IsDefined(type, member.Key))
                        Fail(name + "." + member.Key + " is missing from the C# bindings");
                    else if (Convert.ToInt64(Enum.Parse(type, member.Key)) != member.Value)
                        Fail(name + "." + member.Key + " is " + Convert.ToInt64(Enum.Parse(type, member.Key)) + " in C#, " + member.Value + " in C");
                }
                foreach (var member in Enum.GetNames(type))
                    if (!expected.ContainsKey(member)) Fail(name + "." + member + " of the C# bindings has no C enumerator");
            }
        }
        if (enums == 0) Fail("no enum found in the headers");
    }

    // The longest prefix of whole words (ending in '_') that all names share.
    static string CommonWordPrefix(List<string> names)
    {
        string prefix = names.Count == 0 ? "" : names[0];
        foreach (var name in names)
            while (!name.StartsWith(prefix)) prefix = prefix.Substring(0, prefix.Length - 1);
        return prefix.Substring(0, prefix.LastIndexOf('_') + 1);
    }

    static string Pascal(string words)
    {
        return string.Concat(words.ToLowerInvariant().Split('_').Select(w => w.Length == 0 ? w : char.ToUpperInvariant(w[0]) + w.Substring(1)));
    }

    // ---- Worlds, bodies, colliders, triggers -----------------------------------------------------

    // A 32 x 32 world of extent 1 at the origin, small capacities, no gravity, world query on.
    static WorldConfig SmallConfig()
    {
        return new WorldConfig
        {
            MaxNParticles = 1024, MaxNBodies = 8, MaxNElements = 8, MaxNTriggers = 8, GridResolution = 32,
            Extent = new Vec2(1f, 1f), SubstepDt = 1e-4f, EnableWorldQuery = 1, YoungsModulusInPascals = 1,
            ParticleColliderCollisionPenaltyForceScaleAlongColliderNormalDir = 0.1f,
            ParticleColliderCollisionPenaltyForceScaleAlongParticleVelocityDir = 0.1f, SuperSampling = 2,
        };
    }

    // One substep a frame. (A frame of 0 seconds would also make 0 the world's substep time.)
    const float Substep = 1e-4f;

    // Soft: a Young's modulus of 10 kPa keeps ten substeps of sparse particles calm.
    static readonly Material Elastic = new Material(MaterialType.Elastic, 1f, 1e4f, 0.2f);

    static Kinematics At(float x, float y) { return Kinematics.At(new Vec2(x, y), Mobility.Dynamic); }

    static void WorldsAndTheirSettings(IntPtr runtime)
    {
        var config = SmallConfig();
        config.Offset = new Vec2(-1f, 0f);
        config.Gravity = new Vec2(0.5f, -2f);
        using (var world = new World(TiArch.Vulkan, runtime, config))
        {
            WorldConfig back = world.Config;
            Check(back.MaxNParticles == 1024 && back.MaxNTriggers == 8 && back.GridResolution == 32, "capacities and grid read back");
            Check(back.Offset == new Vec2(-1f, 0f) && back.Gravity == new Vec2(0.5f, -2f), "offset and gravity read back");
            Check(back.SubstepDt == 1e-4f && back.EnableWorldQuery == 1 && back.SuperSampling == 2, "the fields after the vectors read back");
            Check(world.GridResolution == new IVec2(32, 32), "grid resolution returned by value");
            world.SetExtent(new Vec2(2f, 1f));
            Check(world.GridResolution == new IVec2(128, 64), "an extent of 2 x 1 gives 128 x 64 cells");
            Check(world.Config.Extent == new Vec2(2f, 1f) && world.Config.GridResolution == 128, "the extent and the larger grid side read back");
            world.SetGravity(new Vec2(0f, -9.8f));
            world.SetSubstepTimestep(2e-4f);
            Check(world.Config.Gravity == new Vec2(0f, -9.8f) && world.Config.SubstepDt == 2e-4f, "setters reach the configuration");
            world.SetProfileDeviceTimes(true);
            world.Step(1e-3f);
            WorldProfile p = world.Profile;
            Check(p.DeviceTimed == 1 && p.SubstepCount >= 4 && p.SubstepCount <= 5 && p.DispatchCount > 0, "the profile counts the step's substeps");
            Check(p.FrameDeviceMs > 0f && p.SubstepsDeviceMs >= p.SubstepsHostMs && p.ParticleCount == 0, "the profile's times and counts read back");
        }
        Throws<PlumoException>(() => new World(TiArch.Vulkan, IntPtr.Zero, config), "a world without a runtime");
        using (var cache = new KernelModuleCache(TiArch.Vulkan, runtime))
            Throws<PlumoException>(() => new KernelModuleCache(TiArch.Vulkan, runtime), "a second cache of one runtime");
    }

    // Five particles inside the trigger box (0.4 to 0.6 on both axes), x from 0.45 to 0.55 in
    // steps of 0.025; three outside it.
    static readonly Vec2[] Inside = { new Vec2(-0.05f, 0f), new Vec2(-0.025f, 0.025f), new Vec2(0f, 0f), new Vec2(0.025f, -0.025f), new Vec2(0.05f, 0.05f) };
    static readonly Vec2[] Outside = { new Vec2(0f, 0f), new Vec2(0.125f, 0f), new Vec2(0f, 0.25f) };
    const int InsideTag = 3;

    sealed class Scene : IDisposable
    {
        public World World;
        public Body In, Out;
        public Trigger Box;

        public Scene(IntPtr runtime) : this(new World(TiArch.Vulkan, runtime, SmallConfig())) { }

        public Scene(World world)
        {
            World = world;
            Box = World.CreateTrigger(At(0.5f, 0.5f), Shape.Box(0.1f, 0.1f));
            In = World.CreateCustomBody(Elastic, At(0.5f, 0.5f), Inside, InsideTag);
            Out = World.CreateCustomBody(Elastic, At(0.25f, 0.5f), Outside, 1);
        }

        public void Dispose() { World.Dispose(); }
    }

    // The live particles' positions, through the buffer descriptors: the count read through its own
    // mapping, the positions copied device to device into host-readable memory.
    static List<Vec2> ParticlePositions(World world, IntPtr runtime)
    {
        TiNdArray count = world.GetBuffer(BufferId.ParticleNum);
        TiNdArray positions = world.GetBuffer(BufferId.ParticlePosition);
        Check(positions.Shape.DimCount == 1 && positions.Shape.Dims[0] == 1024 && positions.ElemShape.Dims[0] == 2
              && positions.ElemType == TiDataType.F32, "the position descriptor");
        TaichiNative.ti_wait(runtime);
        int n = Marshal.ReadInt32(TaichiNative.ti_map_memory(runtime, count.Memory));
        TaichiNative.ti_unmap_memory(runtime, count.Memory);

        var info = new TiMemoryAllocateInfo { Size = (ulong)(8 * Math.Max(n, 1)), HostRead = 1, Usage = TaichiNative.MemoryUsageStorage };
        IntPtr mine = TaichiNative.ti_allocate_memory(runtime, ref info);
        var from = new TiMemorySlice { Memory = positions.Memory, Size = info.Size };
        var to = new TiMemorySlice { Memory = mine, Size = info.Size };
        TaichiNative.ti_copy_memory_device_to_device(runtime, ref to, ref from);
        TaichiNative.ti_wait(runtime);
        var xy = new float[2 * n];
        Marshal.Copy(TaichiNative.ti_map_memory(runtime, mine), xy, 0, xy.Length);
        TaichiNative.ti_unmap_memory(runtime, mine);
        TaichiNative.ti_free_memory(runtime, mine);
        var result = new List<Vec2>();
        for (int i = 0; i < n; ++i) result.Add(new Vec2(xy[2 * i], xy[2 * i + 1]));
        return result;
    }

    static List<Vec2> Placed(Vec2 center, Vec2[] local) { return local.Select(p => p + center).ToList(); }

    static bool SameSet(IEnumerable<Vec2> a, IEnumerable<Vec2> b)
    {
        Func<IEnumerable<Vec2>, string> key = s => string.Join(" ", s.Select(p => p.ToString()).OrderBy(t => t));
        return key(a) == key(b);
    }

    static void BodiesTriggersAndParticlePositions(IntPtr runtime)
    {
        using (var scene = new Scene(runtime))
        {
            Check(scene.In != null && scene.Out != null && scene.Box != null, "creation gives objects");
            Check(scene.In.Id == 0 && scene.Out.Id == 1 && scene.In.IsValid, "bodies take ids from 0");
            scene.World.Step(Substep); // adds the particles; at rest without gravity, they stay
            var expected = Placed(new Vec2(0.5f, 0.5f), Inside).Concat(Placed(new Vec2(0.25f, 0.5f), Outside));
            Check(SameSet(ParticlePositions(scene.World, runtime), expected), "the particles are where the bodies put them");
            Check(scene.Box.ParticleCount == Inside.Length, "the trigger counts the particles inside it");
            Check(scene.Box.ParticleCountByTag(InsideTag, -1) == Inside.Length && scene.Box.ParticleCountByTag(1, -1) == 0, "counts by tag");
            Check(scene.Box.Overlapped && scene.Box.OverlappedByTag(InsideTag, -1) && !scene.Box.OverlappedByTag(1, -1), "overlap by tag");
            Check(scene.Box.Position == new Vec2(0.5f, 0.5f), "trigger position returned by value");
            var positions = new Vec2[8];
            var bodyIds = new int[8];
            int n = scene.World.ReadParticles(positions, null, bodyIds, null, null);
            Check(n == 8 && SameSet(positions, expected), "the particles read into the caller's arrays");
            Check(bodyIds.Count(id => id == 0) == Inside.Length && bodyIds.Count(id => id == 1) == Outside.Length, "with their body ids");
            var oneShort = Enumerable.Repeat(-7, 7).ToArray();
            Check(scene.World.ReadParticles(null, null, oneShort, null, null) == 8 && oneShort.All(id => id == -7), "arrays one short stay unwritten");
            Check(scene.World.ReadParticles(null, null, null, null, null) == 8, "no array asks for the number");

            scene.In.SetTag(11);
            scene.In.ApplyLinearImpulse(new Vec2(1f, 0f));
            scene.World.Step(10 * Substep);
            // Ten substeps at 1 unit per second would move it 0.001; the grid shares a little of it.
            double centroid = ParticlePositions(scene.World, runtime).Where(p => p.X > 0.4f).Average(p => p.X);
            Check(centroid > 0.5005 && centroid <= 0.5011, "the impulse moves the body right, to x = " + centroid);
            Check(scene.Box.ParticleCountByTag(11, -1) == Inside.Length, "the body's new tag reaches its particles");
        }
    }

    static void CollidersAndPolygonShapes(IntPtr runtime)
    {
        using (var world = new World(TiArch.Vulkan, runtime, SmallConfig()))
        {
            var square = new[] { new Vec2(-0.05f, -0.05f), new Vec2(0.05f, -0.05f), new Vec2(0.05f, 0.05f), new Vec2(-0.05f, 0.05f) };
            var mesh = world.CreateMeshBody(Elastic, At(0.75f, 0.75f), square, new[] { 0, 1, 2, 0, 2, 3 }, 0);
            var body = world.CreateBody(Elastic, At(0.3f, 0.7f), Shape.Polygon(square), 0);
            var wall = world.CreateCollider(Kinematics.At(new Vec2(0.8f, 0.2f), Mobility.Kinematic), Shape.Box(0.05f, 0.1f),
                                            new CollisionParameter(CollisionType.Sliding, 0.5f, 0f));
            Check(body != null && wall != null, "a polygon body and a collider");
            world.Step(Substep); // puts the collider where it was made
            wall.SetPosition(new Vec2(0.7f, 0.3f));
            wall.SetRotation(0.25f);
            Check(wall.Position == new Vec2(0.8f, 0.2f) && wall.Rotation == 0f, "a pending pose is not reported");
            world.Step(Substep);
            Check(wall.Position == new Vec2(0.7f, 0.3f) && wall.Rotation == 0.25f, "the step takes the pending pose");
            wall.LinearVelocity = new Vec2(0.5f, -0.25f);
            wall.AngularVelocity = 1.5f;
            Check(wall.LinearVelocity == new Vec2(0.5f, -0.25f) && wall.AngularVelocity == 1.5f, "collider velocities read back at once");
            var particles = ParticlePositions(world, runtime);
            var meshParticles = particles.Where(p => p.X > 0.6f).ToList();
            var ringParticles = particles.Where(p => p.X <= 0.6f).ToList();
            Check(mesh != null && SameSet(meshParticles, Placed(new Vec2(0.75f, 0.75f), square)), "a mesh body has a particle per vertex");
            Check(ringParticles.Count > 0 && ringParticles.All(p => Math.Abs(p.X - 0.3f) <= 0.05f && Math.Abs(p.Y - 0.7f) <= 0.05f),
                  "the polygon body's " + ringParticles.Count + " particles lie inside its ring");
        }
    }

    // ---- Particle callbacks ----------------------------------------------------------------------

    // Tags the particles left of x = 0.5 with 7 and removes those right of it; records what it saw.
    const int LeftTag = 7;
    static readonly List<Particle> Seen = new List<Particle>();
    static int callbackThread;

    [MonoPInvokeCallback(typeof(ParticleCallback))]
    static void TagLeftRemoveRightNative(IntPtr particles, long count)
    {
        TagLeftRemoveRight(new ParticleBatch(particles, count));
    }

    static void TagLeftRemoveRight(ParticleBatch batch)
    {
        callbackThread = Thread.CurrentThread.ManagedThreadId;
        for (int i = 0; i < batch.Count; ++i)
        {
            Particle p = batch[i];
            Seen.Add(p);
            if (p.X < 0.5f) batch.SetTag(i, LeftTag);
            else if (p.X > 0.5f) batch.Remove(i);
        }
    }

    static void CheckTaggedAndRemoved(Scene scene, IntPtr runtime)
    {
        Check(Seen.Count == Inside.Length, "the callback saw " + Seen.Count + " particles");
        Check(SameSet(Seen.Select(p => new Vec2(p.X, p.Y)), Placed(new Vec2(0.5f, 0.5f), Inside)), "the records carry the positions");
        Check(Seen.All(p => p.Tag == InsideTag && p.Remove == 0 && p.Vx == 0f && p.Vy == 0f), "tag, remove and velocity on entry");
        Check(Seen.Select(p => p.Id).Distinct().Count() == Inside.Length, "the records carry distinct ids");
        Check(scene.Box.ParticleCount == 3 && ParticlePositions(scene.World, runtime).Count == 6, "the two right of 0.5 are gone");
        Check(scene.Box.ParticleCountByTag(LeftTag, -1) == 2 && scene.Box.ParticleCountByTag(InsideTag, -1) == 1, "the two left of 0.5 are tagged");
    }

    static void ParticleCallbacksTagAndRemove(IntPtr runtime)
    {
        using (var scene = new Scene(runtime))
        {
            scene.World.Step(Substep);
            Seen.Clear();
            scene.Box.ManipulateParticles(TagLeftRemoveRight);
            scene.World.Step(Substep);
            CheckTaggedAndRemoved(scene, runtime);

            // An edit that throws: the exception reaches the caller, and what was edited before it holds.
            int last = -1;
            Throws<ArgumentOutOfRangeException>(() => scene.Box.ManipulateParticles(batch =>
            {
                last = batch.Count - 1;
                batch.SetTag(last, 9);
                batch.SetTag(batch.Count, 9);
            }), "an index one past the last record");
            Check(last == 2, "the last index is the count less one");
            scene.World.Step(Substep);
            Check(scene.Box.ParticleCountByTag(9, -1) == 1, "the edit before the exception is applied");
        }
    }

    // ---- Defaults, walls, profile, messages ---------------------------------------------------------

    static void DefaultsWallsProfileAndMessages(IntPtr runtime)
    {
        WorldConfig defaults = WorldConfig.Default;
        Check(defaults.GridResolution == 128 && defaults.Extent == new Vec2(1f, 1f), "the library's defaults");
        var messages = new List<KeyValuePair<MessageSeverity, string>>();
        Messages.SetHandler((severity, text) => { lock (messages) messages.Add(new KeyValuePair<MessageSeverity, string>(severity, text)); });
        var config = SmallConfig();
        config.MaxNTriggers = 2; // trigger ids from 1: room for one
        using (var world = World.WithWalls(TiArch.Vulkan, runtime, config, new CollisionParameter(CollisionType.Sticky, 0f, 0f)))
        {
            Check(world.CreateTrigger(At(0.5f, 0.5f), Shape.Box(0.1f, 0.1f)) != null, "one trigger");
            Check(world.CreateTrigger(At(0.2f, 0.2f), Shape.Box(0.1f, 0.1f)) == null, "no second trigger");
            Check(messages.Count == 1 && messages[0].Key == MessageSeverity.Warning && messages[0].Value.Contains("Too many triggers"),
                  "the refusal reaches the handler: " + string.Join("; ", messages.Select(m => m.Key + " " + m.Value)));
            world.SetGravity(new Vec2(float.NaN, 0f));
            Check(messages.Count == 2 && messages[1].Value == "pm_set_gravity's gravity is not finite; the gravity is unchanged.",
                  "a warning names the C call and leaves its severity to the handler: " + (messages.Count > 1 ? messages[1].Value : ""));
            world.CreateCustomBody(Elastic, At(0.5f, 0.5f), Inside);
            world.Step(Substep);
            WorldProfile profile = world.Profile;
            Check(profile.ParticleCount == Inside.Length && profile.BodyCount == 1 && profile.TriggerCount == 1 && profile.SubstepCount == 1,
                  "the profile counts the frame");
            Check(profile.ColliderCount == 4, "the walls are four colliders, " + profile.ColliderCount);
        }
        using (var world = World.WithWalls(TiArch.Vulkan, runtime, config))
        {
            world.Step(Substep);
            Check(world.Profile.ColliderCount == 4, "walls of the default contact");
        }
        Messages.SetHandler(null);
        messages.Clear();
        using (var world = new World(TiArch.Vulkan, runtime, config))
        {
            world.CreateTrigger(At(0.5f, 0.5f), Shape.Box(0.1f, 0.1f));
            world.CreateTrigger(At(0.2f, 0.2f), Shape.Box(0.1f, 0.1f));
            world.Step(Substep);
            Check(messages.Count == 0 && world.Profile.ColliderCount == 0, "no handler after null; no walls without asking");
        }
    }

    // ---- What a level needs -------------------------------------------------------------------------

    static void LevelsSnapshotsAndDeterminism(IntPtr runtime)
    {
        var config = SmallConfig();
        config.EnableConstraints = 1;
        var soft = new Material(MaterialType.Elastic, 1f, 1000f, 0.2f); // pascals
        BodyEmitter emitter;
        using (var world = new World(TiArch.Vulkan, runtime, config))
        {
            Check(world.Config.YoungsModulusInPascals == 1 && world.Config.MeshBodyForceScale == 1f && world.Config.EnableConstraints == 1,
                  "moduli in pascals and constraints read back");
            world.CreateCustomBody(soft, At(0.4f, 0.5f), new[] { Vec2.Zero });
            Body right = world.CreateCustomBody(soft, At(0.5f, 0.5f), new[] { Vec2.Zero });
            world.Step(Substep);
            world.AddDistanceConstraint(0, 1, 0.1f);
            world.AddDistanceConstraint(0, 99, 0.1f); // no particle there: refused
            world.AddDistanceConstraint(1, new Vec2(0.5f, 0.9f), 0.5f);
            world.AddPulleyConstraint(0, 1, new Vec2(0.4f, 0.9f), new Vec2(0.5f, 0.9f), 1f);
            world.SetConstraintIterations(2);
            Check(world.DistanceConstraintCount == 2 && world.PulleyConstraintCount == 1, "ropes and a pulley, the refused one left out");

            emitter = world.CreateBodyEmitter();
            Check(emitter != null && emitter.IsValid, "an emitter");
            emitter.SetBody(soft, At(0.7f, 0.5f), Shape.Circle(0.05f));
            emitter.SetFrames(2, 3);
            emitter.SetFrequency(1);
            emitter.SetLifetime(100);
            world.Step(Substep);
            int before = world.Profile.ParticleCount;
            world.Step(Substep); // frame 2 emits
            Check(world.Profile.ParticleCount > before, "the emitter adds its body in its frame");
            emitter.Emit();
            world.Step(Substep);
            Check(world.Profile.BodyCount == 4, "and one more when told, " + world.Profile.BodyCount);

            right.SetMobility(Mobility.Static);
            right.SetMaterialType(MaterialType.Snow);
            right.SetLinearVelocity(new Vec2(0f, 1f));
            right.SetAngularVelocity(0f);
            world.AddForceField(new Vec2(0f, 1f), Substep, new Vec2(0.7f, 0.5f), 0.1f);

            // A snapshot replays bit for bit with deterministic stepping.
            world.SetDeterministicStepping(true);
            byte[] saved = world.SaveState();
            Check(saved.Length > 0, "a snapshot");
            for (int i = 0; i < 3; ++i) world.Step(Substep);
            var first = new Vec2[64];
            int n = world.ReadParticles(first, null, null, null, null);
            Check(world.RestoreState(saved) == SnapshotStatus.Restored, "the world takes its own snapshot");
            for (int i = 0; i < 3; ++i) world.Step(Substep);
            var again = new Vec2[64];
            Check(world.ReadParticles(again, null, null, null, null) == n && n > 0 && first.SequenceEqual(again),
                  "the replay gives the same particles");
            Check(world.RestoreState(new byte[] { 1, 2, 3 }) != SnapshotStatus.Restored, "a foreign buffer is refused");
            Throws<ArgumentNullException>(() => world.RestoreState(null), "a null snapshot");
        }
        Check(!emitter.IsValid, "a disposed world's emitter is stale");
        emitter.Emit(); // warns, does nothing
        using (var fresh = new World(TiArch.Vulkan, runtime, SmallConfig()))
            Throws<PlumoException>(() => fresh.SaveState(), "a world before its first step has no state");
    }

    // ---- Refusals and stale handles ----------------------------------------------------------------

    static void RefusalsAndStaleHandles(IntPtr runtime)
    {
        var config = SmallConfig();
        config.MaxNTriggers = 3; // trigger ids from 1: room for two
        var scene = new Scene(new World(TiArch.Vulkan, runtime, config));
        var second = scene.World.CreateTrigger(At(0.2f, 0.2f), Shape.Circle(0.05f));
        Check(second != null && scene.World.CreateTrigger(At(0.8f, 0.8f), Shape.Circle(0.05f)) == null, "the trigger past capacity is null");
        var unknown = new ShapeRecord { Type = (ShapeType)5 };
        Check(scene.World.CreateBody(Elastic, At(0.5f, 0.5f), Shape.FromRecord(unknown)) == null, "an unknown shape type gives no body");
        var wall = scene.World.CreateCollider(At(0.8f, 0.2f), Shape.Circle(0.05f), new CollisionParameter());
        scene.World.Step(Substep);

        scene.Out.Destroy();
        second.Destroy();
        wall.Destroy();
        Check(scene.Out.IsValid && second.IsValid && wall.IsValid, "destroyed objects stay valid until the step");
        scene.World.Step(Substep);
        Check(!scene.Out.IsValid && scene.Out.Id == -1, "a removed body is stale");
        Check(!second.IsValid && second.ParticleCount == 0, "a removed trigger is stale");
        Check(!wall.IsValid && wall.Position == Vec2.Zero, "a removed collider is stale");
        Check(scene.In.IsValid && scene.Box.ParticleCount == Inside.Length, "the others stay");

        scene.Dispose();
        scene.Dispose();
        Check(scene.World.IsDisposed && !scene.In.IsValid && !scene.Box.IsValid, "a disposed world's objects are stale");
        Throws<ObjectDisposedException>(() => scene.World.Step(Substep), "stepping a disposed world");
    }

    // A restore: the body alive at the save is named by its handle again, although it was destroyed
    // and its id taken since; the body made after the save is stale.
    static void RestoresGiveHandlesTheirObjects(IntPtr runtime)
    {
        using (var world = new World(TiArch.Vulkan, runtime, SmallConfig()))
        {
            Body kept = world.CreateCustomBody(Elastic, At(0.3f, 0.5f), Outside);
            world.Step(Substep);
            int id = kept.Id;
            ulong size;
            PlumoNative.pm_save_state(world.Handle, null, 0, out size);
            var saved = new byte[size];
            Check(PlumoNative.pm_save_state(world.Handle, saved, size, out size) == 0, "the world saves");
            kept.Destroy();
            world.Step(Substep);
            Check(!kept.IsValid, "a removed body is stale");
            Body later = world.CreateCustomBody(Elastic, At(0.6f, 0.5f), Outside);
            world.Step(Substep);
            Check(later.Id == id, "a later body takes the removed body's id");
            Check(PlumoNative.pm_restore_state(world.Handle, saved, size) == 0, "the snapshot is restored");
            Check(kept.IsValid && kept.Id == id, "the body of the snapshot is named by its handle again");
            Check(!later.IsValid && later.Id == -1, "the body made after the snapshot is stale");
        }
    }

    // A world the game forgot to dispose, with the body it made; only a weak reference stays.
    [MethodImpl(MethodImplOptions.NoInlining)]
    static IntPtr AbandonedWorld(IntPtr runtime, out WeakReference world)
    {
        var abandoned = new World(TiArch.Vulkan, runtime, SmallConfig());
        Body body = abandoned.CreateCustomBody(Elastic, At(0.5f, 0.5f), Outside);
        abandoned.Step(Substep);
        world = new WeakReference(abandoned);
        return body.Handle;
    }

    static void CollectedWorldsAreFreedOnTheGameThread(IntPtr runtime)
    {
        WeakReference world;
        IntPtr body = AbandonedWorld(runtime, out world);
        for (int i = 0; i < 3 && world.IsAlive; ++i)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        Check(!world.IsAlive, "the abandoned world is collected");
        Check(PlumoNative.pm_body_is_valid(body) == 1, "the collector's thread does not free the world");
        using (new World(TiArch.Vulkan, runtime, SmallConfig()))
            Check(PlumoNative.pm_body_is_valid(body) == 0, "the next world created frees it");
    }

    // ---- The engine plugin -----------------------------------------------------------------------

    [DllImport("libdl.so.2")] static extern IntPtr dlopen(string file, int mode);
    [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr library, string name);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void Hold(int held);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void Drain();

    static void NotMarked(IntPtr particles, long count) { }

    sealed class MarkedInstance
    {
        [MonoPInvokeCallback(typeof(ParticleCallback))]
        public void Edit(IntPtr particles, long count) { }
    }

    static void EngineBridgeQueuesOnTheRenderThread(IntPtr runtime, string taichiUnity)
    {
        // The engine loads taichi_unity, with its symbols global, before the plugin.
        IntPtr queue = dlopen(taichiUnity, 2 | 0x100);
        Check(queue != IntPtr.Zero, "the stand-in queue loads");
        var hold = (Hold)Marshal.GetDelegateForFunctionPointer(dlsym(queue, "tix_standin_hold"), typeof(Hold));
        var drain = (Drain)Marshal.GetDelegateForFunctionPointer(dlsym(queue, "tix_standin_drain"), typeof(Drain));
        Action runQueue = () => { hold(0); drain(); hold(1); };
        hold(1);

        var scene = new Scene(EngineBridge.CreateWorld(TiArch.Vulkan, runtime, SmallConfig()));
        Throws<InvalidOperationException>(() => EngineBridge.CreateWorld(TiArch.Vulkan, runtime, SmallConfig()), "a second plugin world");
        EngineBridge.StepAsync(Substep);
        Check(scene.Box.ParticleCount == 0, "nothing steps before the queue runs");
        runQueue();
        Check(scene.Box.ParticleCount == Inside.Length, "the queued step ran");

        Seen.Clear();
        callbackThread = 0;
        EngineBridge.ManipulateParticlesInTriggerAsync(scene.Box, new ParticleCallback(TagLeftRemoveRightNative));
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Check(Seen.Count == 0, "the callback waits for the queue");
        runQueue();
        Check(callbackThread != 0 && callbackThread != Thread.CurrentThread.ManagedThreadId, "the callback ran on the queue's thread");
        EngineBridge.StepAsync(Substep);
        runQueue();
        CheckTaggedAndRemoved(scene, runtime);

        var refused = new Dictionary<string, ParticleCallback>
        {
            { "a lambda", (p, n) => Seen.Clear() },
            { "a static method without the attribute", NotMarked },
            { "a marked instance method", new MarkedInstance().Edit },
        };
        foreach (var callback in refused)
            Throws<ArgumentException>(() => EngineBridge.ManipulateParticlesInTriggerAsync(scene.Box, callback.Value), callback.Key);
        EngineBridge.RemoveParticlesInTriggerAsync(scene.Box);
        EngineBridge.StepAsync(Substep);
        runQueue();
        Check(scene.Box.ParticleCount == 0 && ParticlePositions(scene.World, runtime).Count == 3, "the queued removal ran");

        EngineBridge.StepAsync(Substep);
        scene.Dispose(); // the queued step is dropped when it runs
        runQueue();
        Check(!scene.In.IsValid, "disposing destroys the plugin's world");
        using (var next = EngineBridge.CreateWorld(TiArch.Vulkan, runtime, SmallConfig()))
            Check(!next.IsDisposed, "a world after the disposed one");
        hold(0);
    }
}
