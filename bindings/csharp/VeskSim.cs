// The dispenser simulator for .NET hosts (C#), over its C interface (VESKSim.dll,
// libVESKSim.so; vesk/vesksim.h): a forecourt of up to 32 simulated dispensers behind the C
// port callbacks, so that a host's tests run the driver without a serial line. Add it beside
// Vesk.cs, whose public part it uses.
//
//   using (var sim = new Simulator())                     32 dispensers, a clock moved by Advance
//   using (var driver = sim.CreateDriver())               the driver on the simulated line
//   {
//       driver.Start(3); sim.Advance(1000); var status = driver.GetStatus(3); ...
//       long volume = sim.View(3).LastEnded.Volume;       the dispenser's own figures, hundredths
//   }                                                     the driver is released first
//
// Figures of the simulator are whole numbers: volumes in hundredths of a litre, money and prices
// in cents. Its failures throw the exceptions of Vesk.cs with the simulator's own message.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Microsoft.Win32.SafeHandles;

namespace Vesk
{
    public enum SimClock { Manual = 0, Scaled = 1 }

    public enum SimPhase { Idle = 0, Authorised = 1, Filling = 2, Stopped = 3, Reached = 4 }

    public enum SimPresetKind { None = 0, Volume = 1, Money = 2 }

    public enum SimFault
    {
        All = -1,
        NoReply = 0,       // any exchange: nothing reaches the dispenser; the port answers 2
        Throw = 1,         // any exchange: the line raises; the port answers 5
        Short = 2,         // a read: the reply cut to 1..9 bytes
        Garbage = 3,       // a read: random bytes instead of the reply
        LinkDown = 4,      // any exchange: it works, the link reads down after it
        NonDecimal = 5,    // a status read with figures: a volume digit above 9
        StuckAtPreset = 6, // a reset at the preset is ignored
    }

    /// <summary>One dispenser's settings (40 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SimDispenserSettings
    {
        public double FlowLitresPerMinute; // 40.0
        public long NozzleDelayMs;         // 1500, from the start command until fuel flows
        public long TotalizerStart;        // the counter at creation, hundredths of a litre
        public long UnlimitedHundredths;   // 99999, where a filling without a preset stops
        public int AuxThousandths;         // 745, the idle replies' auxiliary reading; -1 for none
        public byte Nozzle;                // 1, the trailer byte of every status reply
        private byte reserved37, reserved38, reserved39;
    }

    /// <summary>What a Simulator is made with (1304 bytes); Simulator.DefaultConfig() has the
    /// defaults.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SimConfig
    {
        public uint Version;      // 1
        public int Dispensers;    // 32; channels 1..Dispensers have one
        public SimClock Clock;
        private int reserved;
        public double Speed;      // simulated time per real time of a scaled clock
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Simulator.Channels)]
        public SimDispenserSettings[] Dispenser; // channel ch in [ch - 1]
    }

    /// <summary>One filling's figures (40 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SimFilling
    {
        public long Volume;  // hundredths of a litre
        public long Money;   // cents
        public long Price;   // cents per litre
        public long Preset;  // hundredths of a litre or cents, as PresetKind says
        public SimPresetKind PresetKind;
        public int ReachedPreset; // 1 when it ended at its preset
    }

    /// <summary>A dispenser as it is now, the truth a host's figures are checked against (144 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SimDispenserView
    {
        public SimFilling Current;   // the filling under way (all 0 when idle)
        public SimFilling LastEnded; // the last filling that a reset ended
        public long NextPreset;
        public long Price;           // cents per litre, as last received
        public long Totalizer;       // hundredths of a litre
        public SimPhase Phase;
        public SimPresetKind NextPresetKind;
        public int Mode;             // the last operating mode received, -1 before any
        public uint StartCommands;
        public uint StopCommands;
        public uint ResetCommands;
        public uint ResetsAtPreset;
        public uint IgnoredResets;
        public uint CompletedFillings;
        public uint RefusedCommands;
    }

    /// <summary>What one channel's line has seen (64 bytes).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SimLineStats
    {
        public uint Exchanges;
        public uint Commands;
        public uint Reads;
        public uint RepliesAccepted;
        public uint RepliesRejected;
        public uint LineConfigured;
        public uint BadLineConfig;
        public uint LineSetups;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 8)]
        public uint[] FaultsShown; // by SimFault
    }

    /// <summary>A native forecourt, released once (Dispose or finalizer); a driver on its port
    /// holds a reference on it, so the forecourt outlives every driver that uses it. It runs the
    /// line setups: the forecourt's one callback for them is a static delegate, alive for the
    /// whole process, that finds this object through a weak GC handle and calls the latest
    /// driver still open of those CreateDriver made; the drivers are held weakly, so one the host
    /// drops is released by its finalizer while the simulator lives.</summary>
    internal sealed class SimulatorHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        private static readonly SimNative.LineSetupProc lineSetup = LineSetup;
        private readonly List<WeakReference> drivers = new List<WeakReference>(); // oldest first
        private GCHandle self;

        public SimulatorHandle() : base(true) { }

        // Once the forecourt is made: its line setups come here.
        internal VeskResult InstallLineSetups()
        {
            self = GCHandle.Alloc(this, GCHandleType.Weak);
            return SimNative.vesk_sim_set_line_setup(this, lineSetup, GCHandle.ToIntPtr(self));
        }

        // The driver sets the lines up from now on (null: nobody does).
        internal void Choose(Driver driver)
        {
            lock (drivers)
            {
                drivers.RemoveAll(r =>
                {
                    Driver each = r.Target as Driver;
                    return each == null || each == driver || each.Handle.IsClosed;
                });
                if (driver == null) drivers.Clear();
                else drivers.Add(new WeakReference(driver));
            }
        }

        private Driver Latest()
        {
            lock (drivers)
            {
                for (int i = drivers.Count - 1; i >= 0; --i)
                {
                    Driver driver = drivers[i].Target as Driver;
                    if (driver != null && !driver.Handle.IsClosed) return driver;
                }
                return null;
            }
        }

        // Called by the forecourt from inside an exchange; its answer is ignored.
        private static int LineSetup(IntPtr user, byte ch)
        {
            try
            {
                SimulatorHandle sim = GCHandle.FromIntPtr(user).Target as SimulatorHandle;
                Driver driver = sim == null ? null : sim.Latest();
                if (driver == null) return -1;
                driver.SetupLine(ch);
                return 0;
            }
            catch (Exception)
            {
                return -1; // a driver released meanwhile
            }
        }

        protected override bool ReleaseHandle()
        {
            bool released = SimNative.vesk_sim_release(handle) == VeskResult.Ok;
            if (self.IsAllocated) self.Free(); // the forecourt calls nothing any more
            return released;
        }
    }

    internal static class SimNative
    {
        private const string Library = "VESKSim";
        private const CallingConvention Call = CallingConvention.Winapi;

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate int LineSetupProc(IntPtr user, byte ch);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_version(out int major, out int minor, out int patch);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_last_error(VeskEncoding encoding, [Out] byte[] buffer, uint size, out uint length);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_config_init(out SimConfig config, uint version);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_create(ref SimConfig config, out SimulatorHandle sim);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_create(IntPtr config, out SimulatorHandle sim);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_release(IntPtr sim);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_port(SimulatorHandle sim, out Port port);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_set_line_setup(SimulatorHandle sim, LineSetupProc setup, IntPtr user);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_advance(SimulatorHandle sim, long ms);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_now(SimulatorHandle sim, out long ms);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_configure(SimulatorHandle sim, int ch, ref SimDispenserSettings settings);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_get_settings(SimulatorHandle sim, int ch, out SimDispenserSettings settings);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_view(SimulatorHandle sim, int ch, out SimDispenserView view);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_stats(SimulatorHandle sim, int ch, out SimLineStats stats);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_set_fault(SimulatorHandle sim, int ch, SimFault kind, double probability, ulong seed);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_set_faults(SimulatorHandle sim, int ch, [MarshalAs(UnmanagedType.LPStr)] string spec,
                                                              ulong seed);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_inject(SimulatorHandle sim, int ch, SimFault kind, int count, int after);
        // The path as fopen takes it: the ANSI code page on Windows, UTF-8 elsewhere (LPStr's own).
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_sim_record(SimulatorHandle sim, [MarshalAs(UnmanagedType.LPStr)] string path);
    }

    /// <summary>A simulated forecourt. Drivers made on its port (CreateDriver) keep it alive until
    /// they are released, in whichever order the two are disposed or finalized; the latest of
    /// them still open sets the lines up again after a link went down.</summary>
    public sealed class Simulator : IDisposable
    {
        public const int Channels = 32;
        public const uint ConfigVersion = 1;

        private static readonly bool layoutChecked = CheckLayout();
        private readonly SimulatorHandle handle;

        /// <summary>32 dispensers (40 l/min, nozzle 1), a clock that moves only by Advance.</summary>
        public Simulator()
        {
            CheckLayoutOnce();
            SimulatorHandle made;
            Check(SimNative.vesk_sim_create(IntPtr.Zero, out made));
            handle = Installed(made);
        }

        public Simulator(SimConfig config)
        {
            CheckLayoutOnce();
            SimulatorHandle made;
            Check(SimNative.vesk_sim_create(ref config, out made));
            handle = Installed(made);
        }

        private static SimulatorHandle Installed(SimulatorHandle made)
        {
            try
            {
                Check(made.InstallLineSetups());
                return made;
            }
            catch
            {
                made.Dispose();
                throw;
            }
        }

        /// <summary>The defaults, to change before making a Simulator with them.</summary>
        public static SimConfig DefaultConfig()
        {
            SimConfig config;
            Check(SimNative.vesk_sim_config_init(out config, ConfigVersion));
            return config;
        }

        private static void CheckLayoutOnce()
        {
            if (!layoutChecked) throw new InvalidOperationException("the simulator's records' layout is not the C interface's");
        }

        private static bool CheckLayout()
        {
            return Marshal.SizeOf(typeof(SimDispenserSettings)) == 40 && Marshal.SizeOf(typeof(SimConfig)) == 1304 &&
                   Marshal.SizeOf(typeof(SimFilling)) == 40 && Marshal.SizeOf(typeof(SimDispenserView)) == 144 &&
                   Marshal.SizeOf(typeof(SimLineStats)) == 64 &&
                   (int)Marshal.OffsetOf(typeof(SimConfig), "Dispenser") == 24 &&
                   (int)Marshal.OffsetOf(typeof(SimDispenserView), "Totalizer") == 96 &&
                   (int)Marshal.OffsetOf(typeof(SimDispenserView), "RefusedCommands") == 140;
        }

        private static void Check(VeskResult result)
        {
            VeskError.Check(result, SimNative.vesk_sim_last_error);
        }

        /// <summary>The port callbacks of the forecourt (native code), for a Driver.</summary>
        public Port Port
        {
            get
            {
                Port port;
                Check(SimNative.vesk_sim_port(handle, out port));
                return port;
            }
        }

        /// <summary>A driver on the forecourt's port. The latest of these still open sets the
        /// lines up again after a link went down.</summary>
        public Driver CreateDriver(IntPtr appWindow = default(IntPtr))
        {
            Driver driver = new Driver(Port, handle, appWindow);
            handle.Choose(driver);
            return driver;
        }

        [Obsolete("CreateDriver gives the line setups to its driver")]
        public void SetLineSetup(Driver driver) { handle.Choose(driver); }

        /// <summary>Moves a manual clock on by ms >= 0; fuel flows by it.</summary>
        public void Advance(long ms) { Check(SimNative.vesk_sim_advance(handle, ms)); }

        /// <summary>The simulated time, milliseconds since creation.</summary>
        public long Now
        {
            get
            {
                long ms;
                Check(SimNative.vesk_sim_now(handle, out ms));
                return ms;
            }
        }

        /// <summary>A dispenser's settings from now on (channel 0: every dispenser).</summary>
        public void Configure(SimDispenserSettings settings, int channel = 0)
        {
            Check(SimNative.vesk_sim_configure(handle, channel, ref settings));
        }

        [Obsolete("Configure(settings, channel = 0)")]
        public void Configure(int channel, SimDispenserSettings settings) { Configure(settings, channel); }

        public SimDispenserSettings GetSettings(int channel)
        {
            SimDispenserSettings settings;
            Check(SimNative.vesk_sim_get_settings(handle, channel, out settings));
            return settings;
        }

        /// <summary>The dispenser of the channel, brought up to the clock's time.</summary>
        public SimDispenserView View(int channel)
        {
            SimDispenserView view;
            Check(SimNative.vesk_sim_view(handle, channel, out view));
            return view;
        }

        /// <summary>What the channel's line has seen.</summary>
        public SimLineStats Stats(int channel)
        {
            SimLineStats stats;
            Check(SimNative.vesk_sim_stats(handle, channel, out stats));
            return stats;
        }

        /// <summary>The seed of the fault dice when none is given, as in every binding and the demo.</summary>
        public const ulong DefaultSeed = 1;

        /// <summary>Faults of a kind (All: every kind) rolled per exchange with the probability, on
        /// the channel (0: every channel), each channel's stream started again from seed.</summary>
        public void SetFault(SimFault kind, double probability, int channel = 0, ulong seed = DefaultSeed)
        {
            Check(SimNative.vesk_sim_set_fault(handle, channel, kind, probability, seed));
        }

        [Obsolete("SetFault(kind, probability, channel = 0, seed = 1)")]
        public void SetFault(int channel, SimFault kind, double probability, ulong seed = DefaultSeed)
        {
            SetFault(kind, probability, channel, seed);
        }

        /// <summary>Every kind from a text: "0.05", "noreply:0.05,garbage:1%" or "off".</summary>
        public void SetFaults(string text, int channel = 0, ulong seed = DefaultSeed)
        {
            Check(SimNative.vesk_sim_set_faults(handle, channel, text, seed));
        }

        [Obsolete("SetFaults(text, channel = 0, seed = 1)")]
        public void SetFaults(int channel, string spec, ulong seed = DefaultSeed) { SetFaults(spec, channel, seed); }

        /// <summary>Of the exchanges of the channel that kind applies to, the first after pass and
        /// the next count show it (0 cancels).</summary>
        public void Inject(int channel, SimFault kind, int count = 1, int after = 0)
        {
            Check(SimNative.vesk_sim_inject(handle, channel, kind, count, after));
        }

        /// <summary>Every exchange from now on into the file at path (emptied first; "-": standard
        /// error), in the trace format with the simulated time, until StopTrace.</summary>
        public void Trace(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            Check(SimNative.vesk_sim_record(handle, path));
        }

        /// <summary>Closes the trace file; the exchanges from now on are not written.</summary>
        public void StopTrace() { Check(SimNative.vesk_sim_record(handle, null)); }

        [Obsolete("Trace(path) and StopTrace()")]
        public void Record(string path)
        {
            if (path == null) StopTrace();
            else Trace(path);
        }

        public static Version Version
        {
            get
            {
                int major, minor, patch;
                Check(SimNative.vesk_sim_version(out major, out minor, out patch));
                return new Version(major, minor, patch);
            }
        }

        /// <summary>The native forecourt, valid until it is released.</summary>
        public SafeHandle Handle { get { return handle; } }

        public void Dispose() { handle.Dispose(); }
    }
}
