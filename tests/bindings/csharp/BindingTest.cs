// The C# binding (Vesk.cs, VeskSim.cs) as a .NET host uses it:
//  - the records' layout as the C header has it;
//  - a dispatcher written in C# (a toy port with fixed replies): the bytes it is given, the
//    records and figures the driver makes of its replies, the callbacks it overrides and only
//    those, its failures (an exchange that answers a code, one that throws: caught before it
//    reaches the driver, the operation throwing VeskSerialException with it inside), its
//    delegates surviving garbage collections for the driver's life, a driver left to the
//    finalizer released once, a disposed one refusing calls;
//  - a filling on the simulator, the driver's figures against the simulated dispenser's, a range
//    error and a failed exchange as exceptions with the operator's message to the letter, in
//    UTF-16 and as the driver's Windows-1251 bytes;
//  - the simulator's drivers: the line setups with the latest still open, a dropped one released
//    by its finalizer while the simulator lives, the default fault seed giving the faults every
//    binding gives, the obsolete shapes still working.
//
//   mono BindingTest.exe      (WINDIR: a directory for the mode file)
// Prints a line per failed check and ends with "csharp binding: N passed, M failed".
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Vesk;

internal static class BindingTest
{
    private const int Ch = 3;
    private const string CantStop = "Невозможно остановить ТРК";

    private static int passed, failed;

    private static void Check(string what, bool ok, object got = null, object expected = null)
    {
        if (ok)
        {
            passed++;
            return;
        }
        failed++;
        Console.WriteLine("FAIL {0}: got {1}, expected {2}", what, got, expected);
    }

    private static void Equal<T>(string what, T got, T expected)
    {
        Check(what, EqualityComparer<T>.Default.Equals(got, expected), got, expected);
    }

    private static string Hex(byte[] bytes)
    {
        return BitConverter.ToString(bytes).Replace("-", " ");
    }

    // ---- A dispatcher in C#: a toy port with fixed replies.

    private sealed class ToyPort : Dispatcher
    {
        // An idle status reply (no figures), and the counter's: 12345678.90 l.
        private static readonly byte[] idleReply = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x07, 0x45 };
        private static readonly byte[] counterReply = { 0x03, 0xA0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90 };

        public readonly List<string> Sent = new List<string>();
        public string Verdicts = "", Configured = "", Told = "";
        public int Answer;
        public string ThrowIn = "";
        private bool counterAsked;

        public override int Exchange(byte channel, byte[] request, byte wait, byte[] reply, out int replyLength)
        {
            replyLength = 0;
            if (ThrowIn == "exchange") throw new IOException("port closed");
            if (Answer != 0) return Answer;
            if (request.Length > 0)
            {
                lock (Sent) Sent.Add(string.Format("ch{0:D2} > {1}", channel, Hex(request)));
                counterAsked = request[0] == 0xA0;
            }
            if (reply.Length > 0)
            {
                byte[] answer = counterAsked ? counterReply : idleReply;
                Array.Copy(answer, reply, answer.Length);
                replyLength = answer.Length;
                counterAsked = false;
            }
            return 0;
        }

        public override byte LinkState(byte channel)
        {
            if (ThrowIn == "link_state") throw new TimeoutException("line gone");
            return 1;
        }

        public override int ErrorCode(byte channel) { return 7; }
        public override void ReplyState(byte channel, byte state) { Verdicts += state; }
        public override void ConfigureLine(byte channel, int kind, int parameters)
        {
            Configured += string.Format("{0} {1} {2:X8};", channel, kind, parameters);
        }

        protected override void OnCallbackException(string callback, Exception exception)
        {
            Told += callback + ": " + exception.GetType().Name + " " + exception.Message + ";";
        }

        public string TakeSent()
        {
            lock (Sent)
            {
                string all = string.Join(" | ", Sent.ToArray());
                Sent.Clear();
                return all;
            }
        }
    }

    // Only the required callback; it never answers.
    private sealed class BarePort : Dispatcher
    {
        public override int Exchange(byte channel, byte[] request, byte wait, byte[] reply, out int replyLength)
        {
            replyLength = 0;
            return 2;
        }
    }

    // message null: the runtime's own text, not checked.
    private static void ExpectFailure<TException>(string what, Action call, string message, Type inner = null)
        where TException : Exception
    {
        try
        {
            call();
            Check(what + ": threw", false, "nothing", typeof(TException).Name);
        }
        catch (Exception e)
        {
            Equal(what + ": type", e.GetType().Name, typeof(TException).Name);
            if (message != null) Equal(what + ": message", e.Message, message);
            IVeskException vesk = e as IVeskException;
            if (vesk != null)
                Equal(what + ": Windows-1251 bytes", Hex(vesk.MessageCp1251), Hex(VeskText.Cp1251.GetBytes(message)));
            Equal(what + ": inner", e.InnerException == null ? null : e.InnerException.GetType(), inner);
        }
    }

    // Collections while the driver lives: every delegate it calls must survive them.
    private static void Collect()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    private static void CheckLayout()
    {
        Equal("DispenserStatus size", Marshal.SizeOf(typeof(DispenserStatus)), 32);
        Equal("ReportedLimit at", (int)Marshal.OffsetOf(typeof(DispenserStatus), "ReportedLimit"), 16);
        Equal("ExtraFlag at", (int)Marshal.OffsetOf(typeof(DispenserStatus), "ExtraFlag"), 20);
        Equal("ShortStatus size", Marshal.SizeOf(typeof(ShortStatus)), 16);
        // Pointers are 4 bytes on 32-bit Windows, 8 here.
        Equal("Port size", Marshal.SizeOf(typeof(Port)), 6 * IntPtr.Size);
        Equal("SimConfig size", Marshal.SizeOf(typeof(SimConfig)), 1304);
        Equal("SimDispenserView size", Marshal.SizeOf(typeof(SimDispenserView)), 144);
        Equal("SimLineStats size", Marshal.SizeOf(typeof(SimLineStats)), 64);
    }

    private static void CheckToyPort()
    {
        ToyPort port = new ToyPort();
        Driver driver = new Driver(port);
        Collect(); // the port's delegates are the driver's alone now
        Equal("protocol name", driver.ProtocolName, "v2.50#Протокол к VESK-01");
        Equal("version", Driver.Version.ToString(), "2.50.0");

        driver.AttachChannel(Ch);
        Equal("attach: sent", port.TakeSent(), "ch03 > 30 | ch03 > 80");
        Equal("attach: line set up", port.Configured, "3 67 01001E00;");
        driver.SetPrice(Ch, 45.60);
        Equal("price: sent", port.TakeSent(), "ch03 > 30 | ch03 > D0 05 64 53 42 | ch03 > 20");
        Collect();

        DispenserStatus st = driver.GetStatus(Ch);
        Equal("poll: record", string.Format("{0:X2} {1:X2} {2:X2} {3:X2} {4:F2} {5:X2}", st.StatusCode, st.TrailerCode,
                                            st.StatusLowBits, st.FullStatusFlag, st.ReportedLimit, st.ExtraFlag),
              "C0 00 00 01 0.00 00");
        Equal("poll: reply accepted", port.Verdicts, "1");
        Equal("status word", driver.GetStatusWord(Ch), (ushort)0x00C0);
        Equal("counter", driver.ReadTotalizer(Ch).ToString("F2"), "12345678.90");
        port.TakeSent();
        int value;
        Check("capability 7", driver.TryGetCapability(7, out value) && value == 100, value, 100);
        Check("capability 9 unknown", !driver.TryGetCapability(9, out value) && value == 0, value, 0);

        ExpectFailure<VeskRangeException>("price 100.00", () => driver.SetPrice(Ch, 100.00), "Range check error");
        ExpectFailure<VeskRangeException>("volume preset 1000", () => driver.PresetVolume(Ch, 1000.00),
                                          "Range check error");
        ExpectFailure<VeskRangeException>("start on channel 0", () => driver.Start(0), "Range check error");
        // A channel its C type (uint8_t) cannot carry: refused as the driver refuses one out of
        // range, not cut to another channel (259 would be 3).
        ExpectFailure<VeskRangeException>("poll of channel 259", () => driver.GetStatus(259), "Range check error");
        ExpectFailure<VeskRangeException>("attach channel -1", () => driver.AttachChannel(-1), "Range check error");
        ExpectFailure<VeskArgumentException>("line setup before attach", () => driver.SetupLine(5),
                                             "vesk_setup_line: channel 5 has no line setup: attach it first");
        Equal("nothing sent for the rejected calls", port.TakeSent(), "");

        port.Answer = 2;
        ExpectFailure<VeskSerialException>("start, exchange answers 2", () => driver.Start(Ch), "Can't Start");
        port.Answer = 0;
        port.ThrowIn = "exchange";
        ExpectFailure<VeskSerialException>("stop, exchange throws", () => driver.Stop(Ch), CantStop, typeof(IOException));
        Equal("stop, exchange throws: told", port.Told, "exchange: IOException port closed;");
        port.ThrowIn = "link_state";
        port.Told = "";
        ExpectFailure<VeskSerialException>("stop, link state throws", () => driver.Stop(Ch), CantStop,
                                           typeof(TimeoutException));
        Equal("stop, link state throws: told", port.Told, "link_state: TimeoutException line gone;");
        port.ThrowIn = "";
        driver.Stop(Ch);
        Equal("stop again", port.TakeSent(), "ch03 > 20 | ch03 > 20");

        driver.Dispose();
        Equal("release: sent", port.TakeSent(), "ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70");
        driver.Dispose(); // once only
        Equal("second Dispose: nothing sent", port.TakeSent(), "");
        ExpectFailure<ObjectDisposedException>("start after Dispose", () => driver.Start(Ch), null);
    }

    // A driver nobody disposed: its finalizer releases it, through the port, once.
    private static void CheckFinalizer()
    {
        ToyPort port = new ToyPort();
        MakeAndDrop(port);
        Collect();
        Collect();
        Equal("left to the finalizer: released", port.TakeSent(), "ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70");
    }

    private static void MakeAndDrop(ToyPort port)
    {
        new Driver(port).GetStatusWord(Ch);
        port.TakeSent();
    }

    // Dispose from inside the driver's own exchange: the call runs to its end, then the driver is
    // released (its closing commands through the same port), and it refuses calls after.
    private sealed class DisposingPort : Dispatcher
    {
        public readonly ToyPort Inner = new ToyPort();
        public Driver Owner;

        public override int Exchange(byte channel, byte[] request, byte wait, byte[] reply, out int replyLength)
        {
            Driver owner = Owner;
            Owner = null;
            if (owner != null) owner.Dispose();
            return Inner.Exchange(channel, request, wait, reply, out replyLength);
        }
    }

    private static void CheckDisposeInsideCallback()
    {
        DisposingPort port = new DisposingPort();
        Driver driver = new Driver(port);
        port.Owner = driver;
        driver.Start(Ch);
        Equal("disposed inside its exchange: the call, then the release", port.Inner.TakeSent(),
              "ch03 > 10 | ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70");
        ExpectFailure<ObjectDisposedException>("disposed inside its exchange: calls after", () => driver.Start(Ch), null);
    }

    // Only what a dispatcher overrides goes to the driver: a missing link state is always up, a
    // missing error code leaves the failing callback's answer.
    private static void CheckBarePort()
    {
        using (Driver driver = new Driver(new BarePort()))
        {
            ExpectFailure<VeskSerialException>("bare port: start", () => driver.Start(Ch), "Can't Start");
            Equal("bare port: link state", driver.GetLinkState(Ch), (byte)1);
        }
    }

    // A filling on the simulator: the driver's figures against the dispenser's own.
    private static void CheckSimulator()
    {
        SimConfig config = Simulator.DefaultConfig();
        config.Dispenser[Ch - 1].TotalizerStart = 1234567890; // every counter digit in use
        Simulator sim = new Simulator(config);
        Driver driver = sim.CreateDriver();
        Collect();
        driver.AttachChannel(Ch);
        driver.SetPrice(Ch, 45.60);
        driver.PresetVolume(Ch, 20.00);
        driver.Start(Ch);
        double volume = 0, money = 0;
        bool ended = false;
        for (int round = 0; round < 200 && !ended; ++round)
        {
            sim.Advance(1000);
            DispenserStatus st = driver.GetStatus(Ch);
            Filling filling = driver.GetFilling(Ch);
            volume = filling.Volume;
            money = filling.Money;
            ended = st.StatusCode == 0xC0 && volume >= 0.01;
        }
        Check("simulator: the filling ended", ended);
        driver.Reset(Ch);
        SimDispenserView view = sim.View(Ch);
        Equal("simulator: the driver's figures against the dispenser's",
              string.Format("{0} {1}", Math.Round(volume * 100), Math.Round(money * 100)),
              string.Format("{0} {1}", view.LastEnded.Volume, view.LastEnded.Money));
        Equal("simulator: litres, money, price, at the preset",
              string.Format("{0} {1} {2} {3}", view.LastEnded.Volume, view.LastEnded.Money, view.LastEnded.Price,
                            view.LastEnded.ReachedPreset), "2000 91200 4560 1");
        Equal("simulator: counter", (long)Math.Round(driver.ReadTotalizer(Ch) * 100), sim.View(Ch).Totalizer);
        Equal("simulator: counter moved by the filling", sim.View(Ch).Totalizer, 1234567890L + 2000);

        ExpectFailure<VeskRangeException>("simulator: price 100.00", () => driver.SetPrice(Ch, 100.00),
                                          "Range check error");
        sim.Inject(Ch, SimFault.NoReply); // nothing reaches the dispenser
        ExpectFailure<VeskSerialException>("simulator: stop without a reply", () => driver.Stop(Ch), CantStop);
        Equal("simulator: stops that arrived", sim.View(Ch).StopCommands, view.StopCommands);
        ExpectFailure<VeskRangeException>("simulator: view of channel 33", () => sim.View(33),
                                          "vesk_sim_view: channel 33 is outside 1..32 (the dispensers)");

        // Disposed first, the forecourt stays until the driver on its port is released: its
        // release, after the stop, still goes through the port.
        sim.Dispose();
        driver.Stop(Ch);
        driver.Dispose();
    }

    // The simulator's drivers, all made by CreateDriver: the latest still open sets the lines up
    // after a link went down; one the host drops is released by its finalizer while the
    // simulator lives (mode 0 reaches the dispenser), as a driver over a dispatcher is.
    private static void CheckSimulatorDrivers()
    {
        using (Simulator sim = new Simulator())
        {
            using (Driver first = sim.CreateDriver())
            {
                first.AttachChannel(1);
                Driver second = sim.CreateDriver();
                second.AttachChannel(1);
                Equal("two drivers: mode from the second's attach", sim.View(1).Mode, 2);
                Equal("line setups: the latest driver's", LineSetups(sim, second), 1u);
                second.Dispose();
                Equal("line setups: back to the first once the second is gone", LineSetups(sim, first), 1u);
            }
            using (Driver outsider = new Driver(sim.Port, sim.Handle)) // not made by CreateDriver
                Equal("line setups: nobody once both are gone", LineSetups(sim, outsider), 0u);

            AttachAndDrop(sim);
            Collect();
            Collect();
            Equal("a dropped driver of the simulator: released by its finalizer", sim.View(1).Mode, 0);
        }
    }

    // On a thread of its own, whose stack is gone when it ends: mono scans stacks conservatively,
    // and a word left on this thread's could keep the driver reachable.
    private static void AttachAndDrop(Simulator sim)
    {
        System.Threading.Thread thread = new System.Threading.Thread(() => sim.CreateDriver().AttachChannel(1));
        thread.Start(); // mode 2 from the mode file's default
        thread.Join();
    }

    // A link-down fault on channel 1, then the polls that make the forecourt ask for a line setup:
    // how many times the line was configured by it.
    private static uint LineSetups(Simulator sim, Driver poller)
    {
        uint before = sim.Stats(1).LineConfigured;
        sim.Inject(1, SimFault.LinkDown);
        poller.GetStatusWord(1); // the link reads down
        poller.GetStatusWord(1); // the line asks for its setup first
        return sim.Stats(1).LineConfigured - before;
    }

    // One fault text with the default seed gives the faults it gives in every binding (the same
    // figures in the Python and Pascal tests).
    private static void CheckDefaultSeed()
    {
        SimConfig config = Simulator.DefaultConfig();
        config.Dispensers = 1;
        using (Simulator sim = new Simulator(config))
        using (Driver driver = sim.CreateDriver())
        {
            sim.SetFaults("0.1");
            for (int i = 0; i < 200; ++i)
            {
                try
                {
                    driver.GetStatusWord(1);
                }
                catch (Exception e)
                {
                    if (!(e is IVeskException)) throw;
                }
            }
            SimLineStats stats = sim.Stats(1);
            Equal("default seed: exchanges and faults", string.Format("{0}: {1}", stats.Exchanges,
                  string.Join(" ", Array.ConvertAll(stats.FaultsShown, n => n.ToString()), 0, 7)),
                  "202: 20 18 15 27 15 0 0");
        }
    }

    // The shapes of the first 2.x releases, kept as obsolete: they still do what they did.
#pragma warning disable 618
    private static void CheckObsoleteShapes(string dir)
    {
        using (Simulator sim = new Simulator())
        using (Driver driver = sim.CreateDriver())
        {
            sim.Record(Path.Combine(dir, "obsolete.log"));
            driver.SetPrice(Ch, 0, 45.60);
            driver.PresetVolume(Ch, 0, 20.00);
            DispenserStatus st = new DispenserStatus();
            driver.GetStatus(Ch, 0, ref st);
            double volume, money;
            driver.GetFilling(Ch, out volume, out money);
            int value = -5;
            Check("obsolete: capability 9 unknown", !driver.GetCapability(9, ref value) && value == -5);
            sim.Record(null);
            sim.Configure(Ch, sim.GetSettings(Ch));
            sim.SetFault(0, SimFault.NoReply, 0.0);
            sim.SetFaults(0, "off");
            sim.SetLineSetup(driver);
            Equal("obsolete: price and preset arrived", string.Format("{0} {1}", sim.View(Ch).Price, sim.View(Ch).NextPreset),
                  "4560 2000");
            Equal("obsolete: traced", File.ReadAllLines(Path.Combine(dir, "obsolete.log"))[0], "        0.000 ch03 > 30");
        }
    }
#pragma warning restore 618

    private static int Main()
    {
        CheckLayout();
        CheckToyPort();
        CheckFinalizer();
        CheckBarePort();
        CheckDisposeInsideCallback();
        CheckSimulator();
        CheckSimulatorDrivers();
        CheckDefaultSeed();
        CheckObsoleteShapes(Environment.GetEnvironmentVariable("WINDIR") ?? ".");
        Console.WriteLine("csharp binding: {0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }
}
