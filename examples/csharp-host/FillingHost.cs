// An example host in C# over the driver's C# binding (Vesk.cs) and the simulator's (VeskSim.cs),
// built from a package alone: a filling of 20 l at 45.60 on a simulated dispenser, and a call
// the driver refuses. It exits with 0 only when the driver's figures are the dispenser's.
//
// mono, from the unpacked Linux package at PREFIX:
//   mcs -out:FillingHost.exe FillingHost.cs PREFIX/share/vesk/bindings/csharp/Vesk.cs \
//       PREFIX/share/vesk/bindings/csharp/VeskSim.cs
//   LD_LIBRARY_PATH=PREFIX/lib mono FillingHost.exe
// Windows (.NET Framework or .NET): the same sources in a 32-bit (x86) project; the program runs
// beside VESKC.dll, VESKSim.dll, VESK.dll and the runtime DLLs.
using System;
using Vesk;

internal static class FillingHost
{
    private const int Ch = 3;

    private static int Main()
    {
        using (Simulator sim = new Simulator())     // 32 dispensers, a clock that moves when told
        using (Driver driver = sim.CreateDriver())  // a real host: new Driver(new MyPort())
        {
            driver.AttachChannel(Ch);
            driver.SetPrice(Ch, 45.60);
            driver.PresetVolume(Ch, 20.00);
            driver.Start(Ch);
            Filling filling = new Filling();
            for (int poll = 0; poll < 200; ++poll)
            {
                sim.Advance(1000); // a real host waits between two polls
                DispenserStatus status = driver.GetStatus(Ch);
                filling = driver.GetFilling(Ch);
                if (status.StatusCode == 0xC0 && filling.Volume >= 0.01) break; // at the preset
            }
            driver.Reset(Ch);
            double volume = filling.Volume, money = filling.Money;
            Console.WriteLine(string.Format(System.Globalization.CultureInfo.InvariantCulture, "{0:F2} l, {1:F2}",
                                            volume, money));
            try
            {
                driver.SetPrice(Ch, 100.00);
            }
            catch (VeskRangeException e)
            {
                Console.WriteLine("price 100.00: {0} \"{1}\"", e.GetType().Name, e.Message);
            }
            SimDispenserView view = sim.View(Ch);
            if (Math.Round(volume * 100) != view.LastEnded.Volume || Math.Round(money * 100) != view.LastEnded.Money)
            {
                Console.WriteLine("the dispenser says {0} hundredths of a litre, {1} cents", view.LastEnded.Volume,
                                  view.LastEnded.Money);
                return 1;
            }
        } // the driver is released first: its release sends mode 0 through the simulator's port
        return 0;
    }
}
