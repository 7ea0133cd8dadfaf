program FillingHost;

{ An example host in Pascal over the driver's Pascal binding (VeskC) and the simulator's
  (VeskSim), built from a package alone: a filling of 20 l at 45.60 on a simulated dispenser,
  and a call the driver refuses. It exits with 0 only when the driver's figures are the
  dispenser's.

  Free Pascal, from the unpacked Linux package at PREFIX:
    fpc -Mdelphi -FuPREFIX/share/vesk/bindings/pascal -FlPREFIX/lib -k-rpath -kPREFIX/lib FillingHost.pas
  Delphi: add bindings\pascal to the search path; the program runs beside VESKC.dll, VESKSim.dll,
  VESK.dll and the runtime DLLs. }

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}

uses
  SysUtils, VeskC, VeskSim;

const
  Ch = 3;

var
  Sim: TVeskSimulator;
  Driver: TVeskDriver;
  Status: TVeskDispenserStatus;
  View: TVeskSimDispenserView;
  Filling: TVeskFilling;
  Volume, Money: Double;
  Poll: Integer;
begin
  Sim := TVeskSimulator.Create; { 32 dispensers, a clock that moves when told }
  try
    Driver := Sim.CreateDriver; { a real host: TVeskDriver.Create(TMyPort.Create, True) }
    try
      Driver.AttachChannel(Ch);
      Driver.SetPrice(Ch, 45.60);
      Driver.PresetVolume(Ch, 20.00);
      Driver.Start(Ch);
      Volume := 0;
      Money := 0;
      for Poll := 1 to 200 do
      begin
        Sim.Advance(1000); { a real host waits between two polls }
        Status := Driver.GetStatus(Ch);
        Filling := Driver.GetFilling(Ch);
        Volume := Filling.Volume;
        Money := Filling.Money;
        if (Status.StatusCode = $C0) and (Volume >= 0.01) then
          Break; { at the preset }
      end;
      Driver.Reset(Ch);
      WriteLn(Format('%d.%.2d l, %d.%.2d', [Round(Volume * 100) div 100, Round(Volume * 100) mod 100,
        Round(Money * 100) div 100, Round(Money * 100) mod 100]));
      try
        Driver.SetPrice(Ch, 100.00);
      except
        on E: EVeskRange do
          WriteLn('price 100.00: ', E.ClassName, ' "', E.Message, '"');
      end;
      View := Sim.View(Ch);
      if (Round(Volume * 100) <> View.LastEnded.Volume) or (Round(Money * 100) <> View.LastEnded.Money) then
      begin
        WriteLn('the dispenser says ', View.LastEnded.Volume, ' hundredths of a litre, ', View.LastEnded.Money, ' cents');
        ExitCode := 1;
      end;
    finally
      Driver.Free; { first: its release sends mode 0 through the simulator's port }
    end;
  finally
    Sim.Free;
  end;
end.
