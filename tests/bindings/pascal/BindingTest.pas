program BindingTest;

{ The Pascal binding (VeskC, VeskSim) as a Pascal host uses it, compiled in Delphi mode:
  - the records' layout, field by field, as the C header has it;
  - a dispatcher written in Pascal (a toy port with fixed replies): the bytes it is given, the
    records and figures the driver makes of its replies, the callbacks it overrides and only
    those, and its failures: an exchange that answers a code, one that raises (caught before it
    reaches the driver, the operation failing with EVeskSerial);
  - a filling on the simulator, the driver's figures against the simulated dispenser's, a range
    error and a failed exchange as exceptions with the operator's message to the letter;
  - the simulator's drivers: the line setups with the latest still there, the simulator freed
    before its driver (whose release still goes through the port), the default fault seed giving
    the faults every binding gives, the deprecated shapes still working.

    BindingTest      (WINDIR: a directory for the mode file)
  Prints a line per failed check and ends with "pascal binding: N passed, M failed". }

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
  {$CODEPAGE UTF8}
{$ENDIF}

uses
  {$IFDEF UNIX}cwstring,{$ENDIF} { conversions between code pages as a Lazarus host has them }
  SysUtils, Classes, VeskC, VeskSim;

const
  Ch = 3;
  CantStop: UTF8String = 'Невозможно остановить ТРК';
  ProtocolText: UTF8String = 'v2.50#Протокол к VESK-01';

var
  Passed: Integer = 0;
  Failed: Integer = 0;

procedure Check(const What: string; Ok: Boolean; const Got: string = ''; const Expected: string = '');
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAIL ', What, ': got ', Got, ', expected ', Expected);
  end;
end;

procedure CheckInt(const What: string; Got, Expected: Int64);
begin
  Check(What, Got = Expected, IntToStr(Got), IntToStr(Expected));
end;

procedure CheckText(const What, Got, Expected: string);
begin
  Check(What, Got = Expected, '"' + Got + '"', '"' + Expected + '"');
end;

{ The text's UTF-8 bytes in hex: a message compared byte for byte. }
function Utf8Hex(const Text: string): string;
var
  Bytes: UTF8String;
  I: Integer;
begin
  Bytes := UTF8String(Text);
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + IntToHex(Ord(Bytes[I]), 2);
end;

procedure CheckMessage(const What, Got: string; const Expected: UTF8String);
begin
{$IFDEF FPC}
  CheckInt(What + ': code page', StringCodePage(Got), CP_UTF8);
{$ENDIF}
  Check(What, Utf8Hex(Got) = Utf8Hex(string(Expected)), '"' + Got + '" (UTF-8 ' + Utf8Hex(Got) + ')',
    '"' + string(Expected) + '" (UTF-8 ' + Utf8Hex(string(Expected)) + ')');
end;

function Hex(Bytes: PByte; Count: Integer): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to Count - 1 do
  begin
    if I > 0 then
      Result := Result + ' ';
    Result := Result + IntToHex(Bytes[I], 2);
  end;
end;

{ ---- The layout of the records, as vesk/veskc.h has it. }

procedure CheckLayout;
var
  St: TVeskDispenserStatus;
  Sh: TVeskShortStatus;
  Menu: TVeskMenu;
  P: Integer;
begin
  P := SizeOf(Pointer);
  CheckInt('SizeOf(TVeskDispenserStatus)', SizeOf(St), 32);
  CheckInt('TrailerCode at', PByte(@St.TrailerCode) - PByte(@St), 1);
  CheckInt('StatusLowBits at', PByte(@St.StatusLowBits) - PByte(@St), 14);
  CheckInt('FullStatusFlag at', PByte(@St.FullStatusFlag) - PByte(@St), 15);
  CheckInt('ReportedLimit at', PByte(@St.ReportedLimit) - PByte(@St), 16);
  CheckInt('ExtraFlag at', PByte(@St.ExtraFlag) - PByte(@St), 20);
  CheckInt('SizeOf(TVeskShortStatus)', SizeOf(Sh), 16);
  CheckInt('short FullStatusFlag at', PByte(@Sh.FullStatusFlag) - PByte(@Sh), 15);
  { Pointers are 4 bytes on 32-bit Windows, 8 here; the records are laid out as C lays them. }
  CheckInt('SizeOf(TVeskPort)', SizeOf(TVeskPort), 6 * P);
  CheckInt('SizeOf(TVeskMenu)', SizeOf(Menu), 10 * P);
  CheckInt('TVeskMenu.GetCount at', PByte(@@Menu.GetCount) - PByte(@Menu), 2 * P);
end;

{ ---- A dispatcher in Pascal: a toy port with fixed replies. }

type
  TToyPort = class(TVeskDispatcher)
  public
    Sent: TStringList;        { 'ch03 > 30', one per exchange that sent bytes }
    Verdicts: string;         { the reply states, one digit each }
    Configured: string;       { the line setups: 'ch kind params' }
    Raised: string;           { what CallbackFailed was told }
    Answer: Integer;          { the exchange's result }
    RaiseIn: string;          { the callback that raises EInOutError }
    CounterAsked: Boolean;
    constructor Create;
    destructor Destroy; override;
  protected
    function Exchange(Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte; var ReplyLen: Byte): Integer; override;
    function LinkState(Ch: Byte): Byte; override;
    function ErrorCode(Ch: Byte): Integer; override;
    procedure ReplyState(Ch, State: Byte); override;
    procedure ConfigureLine(Ch: Byte; Kind, Params: Integer); override;
    procedure CallbackFailed(const Callback: string; E: TObject); override;
  end;

  { Only the required callback. }
  TBarePort = class(TVeskDispatcher)
  protected
    function Exchange(Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte; var ReplyLen: Byte): Integer; override;
  end;

const
  { An idle status reply (no figures), and the counter's: 12345678.90 l. }
  IdleReply: array[0..10] of Byte = ($03, $00, $00, $00, $00, $00, $10, $00, $01, $07, $45);
  CounterReply: array[0..7] of Byte = ($03, $A0, $00, $12, $34, $56, $78, $90);

constructor TToyPort.Create;
begin
  inherited Create;
  Sent := TStringList.Create;
end;

destructor TToyPort.Destroy;
begin
  Sent.Free;
  inherited Destroy;
end;

function TToyPort.Exchange(Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte; var ReplyLen: Byte): Integer;
begin
  if RaiseIn = 'exchange' then
    raise EInOutError.Create('port closed');
  Result := Answer;
  if Result <> 0 then
    Exit;
  if SendLen > 0 then
  begin
    Sent.Add(Format('ch%.2d > %s', [Ch, Hex(Buffer, SendLen)]));
    CounterAsked := Buffer[0] = $A0;
  end;
  if ReplyMax > 0 then
  begin
    if CounterAsked then
    begin
      Move(CounterReply, Buffer^, SizeOf(CounterReply));
      ReplyLen := SizeOf(CounterReply);
    end
    else
    begin
      Move(IdleReply, Buffer^, SizeOf(IdleReply));
      ReplyLen := SizeOf(IdleReply);
    end;
    CounterAsked := False;
  end;
end;

function TToyPort.LinkState(Ch: Byte): Byte;
begin
  if RaiseIn = 'link_state' then
    raise EInOutError.Create('line gone');
  Result := 1;
end;

function TToyPort.ErrorCode(Ch: Byte): Integer;
begin
  Result := 7;
end;

procedure TToyPort.ReplyState(Ch, State: Byte);
begin
  Verdicts := Verdicts + IntToStr(State);
end;

procedure TToyPort.ConfigureLine(Ch: Byte; Kind, Params: Integer);
begin
  Configured := Configured + Format('%d %d %.8x;', [Ch, Kind, Params]);
end;

procedure TToyPort.CallbackFailed(const Callback: string; E: TObject);
begin
  Raised := Raised + Callback + ': ' + E.ClassName + ' ' + Exception(E).Message + ';';
end;

function TBarePort.Exchange(Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte; var ReplyLen: Byte): Integer;
begin
  Result := 2;
end;

{ The commands sent since the last call, joined by ' | '. }
function TakeSent(Port: TToyPort): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to Port.Sent.Count - 1 do
  begin
    if I > 0 then
      Result := Result + ' | ';
    Result := Result + Port.Sent[I];
  end;
  Port.Sent.Clear;
end;

{ ---- Failures as exceptions: a table of what raises what. }

type
  TFailingCall = procedure(Driver: TVeskDriver);
  TFailure = record
    What: string;
    Call: TFailingCall;
    Expected: EVeskClass;
    Code: Integer;
    Message: UTF8String;
  end;

procedure ExpectFailure(Driver: TVeskDriver; const F: TFailure);
begin
  try
    F.Call(Driver);
    Check(F.What + ': raised', False, 'nothing', F.Expected.ClassName);
  except
    on E: Exception do
    begin
      CheckText(F.What + ': class', E.ClassName, F.Expected.ClassName);
      if E is EVesk then
        CheckInt(F.What + ': code', EVesk(E).Code, F.Code);
      CheckMessage(F.What + ': message', E.Message, F.Message);
    end;
  end;
end;

procedure StopCh(Driver: TVeskDriver);
begin
  Driver.Stop(Ch);
end;

procedure StartCh(Driver: TVeskDriver);
begin
  Driver.Start(Ch);
end;

procedure PriceTooHigh(Driver: TVeskDriver);
begin
  Driver.SetPrice(Ch, 100.00);
end;

procedure PresetTooMuch(Driver: TVeskDriver);
begin
  Driver.PresetVolume(Ch, 1000.00);
end;

procedure StartChannel0(Driver: TVeskDriver);
begin
  Driver.Start(0);
end;

{ A channel its C type (uint8_t) cannot carry: refused, not cut to channel 3. }
procedure PollChannel259(Driver: TVeskDriver);
begin
  Driver.GetStatus(259);
end;

procedure SetupUnattached(Driver: TVeskDriver);
begin
  Driver.SetupLine(5);
end;

procedure CheckToyPort;
const
  Rejected: array[0..4] of TFailure = (
    (What: 'price 100.00'; Call: PriceTooHigh; Expected: EVeskRange; Code: VESK_E_RANGE; Message: 'Range check error'),
    (What: 'volume preset 1000'; Call: PresetTooMuch; Expected: EVeskRange; Code: VESK_E_RANGE;
      Message: 'Range check error'),
    (What: 'start on channel 0'; Call: StartChannel0; Expected: EVeskRange; Code: VESK_E_RANGE;
      Message: 'Range check error'),
    (What: 'poll of channel 259'; Call: PollChannel259; Expected: EVeskRange; Code: VESK_E_RANGE;
      Message: 'Range check error'),
    (What: 'line setup before attach'; Call: SetupUnattached; Expected: EVeskArgument; Code: VESK_E_ARGUMENT;
      Message: 'vesk_setup_line: channel 5 has no line setup: attach it first'));
var
  Port: TToyPort;
  Driver: TVeskDriver;
  Callbacks: TVeskPort;
  Bare: TBarePort;
  St: TVeskDispenserStatus;
  Total, Second: Double;
  Value: Integer;
  I: Integer;
  F: TFailure;
begin
  Port := TToyPort.Create;
  try
    { Overridden callbacks are handed to the driver, the others left out. }
    Port.GetPort(Callbacks);
    Check('toy port: every callback given', Assigned(Callbacks.LinkState) and Assigned(Callbacks.ErrorCode) and
      Assigned(Callbacks.ReplyState) and Assigned(Callbacks.ConfigureLine) and (Callbacks.User = Pointer(Port)));
    Bare := TBarePort.Create;
    Bare.GetPort(Callbacks);
    Check('bare port: exchange alone', Assigned(Callbacks.Exchange) and not Assigned(Callbacks.LinkState) and
      not Assigned(Callbacks.ErrorCode) and not Assigned(Callbacks.ReplyState) and
      not Assigned(Callbacks.ConfigureLine));
    Bare.Free;

    Driver := TVeskDriver.Create(Port);
    try
      CheckMessage('protocol name', Driver.ProtocolName, ProtocolText);
      CheckText('version', TVeskDriver.Version, '2.50.0');

      Driver.AttachChannel(Ch);
      CheckText('attach: sent', TakeSent(Port), 'ch03 > 30 | ch03 > 80');
      CheckText('attach: line set up', Port.Configured, '3 67 01001E00;');
      Driver.SetPrice(Ch, 45.60);
      CheckText('price: sent', TakeSent(Port), 'ch03 > 30 | ch03 > D0 05 64 53 42 | ch03 > 20');

      { A poll: the reply read from the buffer, the record written, its reserved bytes 0. }
      St := Driver.GetStatus(Ch);
      CheckText('poll: record', Format('%.2x %.2x %.2x %.2x %.2f %.2x, reserved %.2x %.2x', [St.StatusCode,
        St.TrailerCode, St.StatusLowBits, St.FullStatusFlag, St.ReportedLimit, St.ExtraFlag, St.Reserved2[2],
        St.Reserved21[31]]), 'C0 00 00 01 0.00 00, reserved 00 00');
      CheckText('poll: reply accepted', Port.Verdicts, '1');
      CheckInt('status word', Driver.GetStatusWord(Ch), $00C0);
      Driver.ReadTotalizer(Ch, 0, Total, Second);
      CheckText('counter', Format('%.2f %.2f', [Total, Second]), '12345678.90 0.00');
      TakeSent(Port);
      Check('capability 7', Driver.TryGetCapability(7, Value) and (Value = 100), IntToStr(Value), '100');
      Check('capability 9 unknown', not Driver.TryGetCapability(9, Value) and (Value = 0), IntToStr(Value), '0');

      for I := Low(Rejected) to High(Rejected) do
        ExpectFailure(Driver, Rejected[I]);
      CheckText('nothing sent for the rejected calls', TakeSent(Port), '');

      { Failed exchanges: one that answers a code, one that raises in Pascal; the link state
        raising counts as the exchange failing, with ErrorCode's result. }
      Port.Answer := 2;
      F.What := 'start, exchange answers 2';
      F.Call := StartCh;
      F.Expected := EVeskSerial;
      F.Code := VESK_E_SERIAL;
      F.Message := 'Can''t Start';
      ExpectFailure(Driver, F);
      Port.Answer := 0;
      F.What := 'stop, exchange raises';
      F.Call := StopCh;
      F.Message := CantStop;
      Port.RaiseIn := 'exchange';
      ExpectFailure(Driver, F);
      CheckText('stop, exchange raises: told', Port.Raised, 'exchange: EInOutError port closed;');
      Port.RaiseIn := 'link_state';
      Port.Raised := '';
      F.What := 'stop, link state raises';
      ExpectFailure(Driver, F);
      CheckText('stop, link state raises: told', Port.Raised, 'link_state: EInOutError line gone;');
      Port.RaiseIn := '';
      Driver.Stop(Ch);
      CheckText('stop again', TakeSent(Port), 'ch03 > 20 | ch03 > 20');
    finally
      Driver.Free;
    end;
    { The release: mode 0 to channels 1 and 3. }
    CheckText('release: sent', TakeSent(Port), 'ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70');
  finally
    Port.Free;
  end;
end;

{ ---- A filling on the simulator: the driver's figures against the dispenser's own. }

procedure Rejected(Driver: TVeskDriver);
begin
  Driver.SetPrice(Ch, 100.00);
end;

procedure CheckSimulator;
var
  Config: TVeskSimConfig;
  Sim: TVeskSimulator;
  Driver: TVeskDriver;
  St: TVeskDispenserStatus;
  View: TVeskSimDispenserView;
  Filling: TVeskFilling;
  Volume, Money: Double;
  Round_: Integer;
  Ended: Boolean;
  F: TFailure;
begin
  Config := TVeskSimulator.DefaultConfig;
  Config.Dispenser[Ch].TotalizerStart := 1234567890; { every counter digit in use }
  Sim := TVeskSimulator.Create(Config);
  try
    Driver := Sim.CreateDriver;
    try
      Driver.AttachChannel(Ch);
      Driver.SetPrice(Ch, 45.60);
      Driver.PresetVolume(Ch, 20.00);
      Driver.Start(Ch);
      Ended := False;
      Volume := 0;
      Money := 0;
      for Round_ := 1 to 200 do
      begin
        Sim.Advance(1000);
        St := Driver.GetStatus(Ch);
        Filling := Driver.GetFilling(Ch);
        Volume := Filling.Volume;
        Money := Filling.Money;
        Ended := (St.StatusCode = $C0) and (Volume >= 0.01);
        if Ended then
          Break;
      end;
      Check('simulator: the filling ended', Ended);
      Driver.Reset(Ch);
      View := Sim.View(Ch);
      CheckText('simulator: the driver''s figures against the dispenser''s',
        Format('%d %d', [Round(Volume * 100), Round(Money * 100)]),
        Format('%d %d', [View.LastEnded.Volume, View.LastEnded.Money]));
      CheckText('simulator: litres, money, price, at the preset',
        Format('%d %d %d %d', [View.LastEnded.Volume, View.LastEnded.Money, View.LastEnded.Price,
        View.LastEnded.ReachedPreset]), '2000 91200 4560 1');
      CheckInt('simulator: counter', Round(Driver.ReadTotalizer(Ch) * 100), Sim.View(Ch).Totalizer);
      CheckInt('simulator: counter moved by the filling', Sim.View(Ch).Totalizer, 1234567890 + 2000);

      F.What := 'simulator: price 100.00';
      F.Call := Rejected;
      F.Expected := EVeskRange;
      F.Code := VESK_E_RANGE;
      F.Message := 'Range check error';
      ExpectFailure(Driver, F);
      { No reply from the dispenser to the stop: nothing reaches it. }
      Sim.Inject(Ch, VESK_SIM_FAULT_NO_REPLY);
      F.What := 'simulator: stop without a reply';
      F.Call := StopCh;
      F.Expected := EVeskSerial;
      F.Code := VESK_E_SERIAL;
      F.Message := CantStop;
      ExpectFailure(Driver, F);
      CheckInt('simulator: stops that arrived', Sim.View(Ch).StopCommands, View.StopCommands);
    finally
      Driver.Free;
    end;
    { The simulator's own errors, with its own message. }
    try
      Sim.View(33);
      Check('simulator: view of channel 33 raised', False, 'nothing', 'EVeskRange');
    except
      on E: EVeskRange do
        CheckMessage('simulator: view of channel 33', E.Message, 'vesk_sim_view: channel 33 is outside 1..32 (the dispensers)');
    end;
  finally
    Sim.Free;
  end;
end;

{ ---- The simulator's drivers. }

{ A link-down fault on channel 1, then the polls that make the forecourt ask for a line setup:
  how many times the line was configured by it. }
function LineSetups(Sim: TVeskSimulator; Poller: TVeskDriver): Int64;
var
  Before: Cardinal;
begin
  Before := Sim.Stats(1).LineConfigured;
  Sim.Inject(1, VESK_SIM_FAULT_LINK_DOWN);
  Poller.GetStatusWord(1); { the link reads down }
  Poller.GetStatusWord(1); { the line asks for its setup first }
  Result := Int64(Sim.Stats(1).LineConfigured) - Before;
end;

{ The commands of a trace file, without their times, joined by ' | '. }
function TracedCommands(const Path: string; Last: Integer): string;
var
  Lines, Commands: TStringList;
  I, At: Integer;
begin
  Lines := TStringList.Create;
  Commands := TStringList.Create;
  try
    Lines.LoadFromFile(Path);
    for I := 0 to Lines.Count - 1 do
    begin
      At := Pos(' ch', Lines[I]);
      if (At > 0) and (Pos(' > ', Lines[I]) > 0) then
        Commands.Add(Copy(Lines[I], At + 1, MaxInt));
    end;
    Result := '';
    for I := Commands.Count - Last to Commands.Count - 1 do
      if I >= 0 then
      begin
        if Result <> '' then
          Result := Result + ' | ';
        Result := Result + Commands[I];
      end;
  finally
    Commands.Free;
    Lines.Free;
  end;
end;

procedure CheckSimulatorDrivers(const Dir: string);
var
  Sim: TVeskSimulator;
  First, Second, Outsider: TVeskDriver;
begin
  Sim := TVeskSimulator.Create;
  try
    First := Sim.CreateDriver;
    try
      First.AttachChannel(1);
      Second := Sim.CreateDriver;
      Second.AttachChannel(1);
      CheckInt('line setups: the latest driver''s', LineSetups(Sim, Second), 1);
      Second.Free;
      CheckInt('line setups: back to the first once the second is gone', LineSetups(Sim, First), 1);
    finally
      First.Free;
    end;
    Outsider := TVeskDriver.Create(Sim.Port); { not made by CreateDriver }
    try
      CheckInt('line setups: nobody once both are gone', LineSetups(Sim, Outsider), 0);
    finally
      Outsider.Free;
    end;
  finally
    Sim.Free;
  end;

  { The simulator freed first: the forecourt stays until the driver on it is freed. }
  Sim := TVeskSimulator.Create;
  Sim.Trace(Dir + '/freed-first.log');
  First := Sim.CreateDriver;
  Sim.Free;
  First.AttachChannel(1);
  CheckInt('simulator freed first: the driver still polls', First.GetStatus(1).StatusCode, $C0);
  First.Free;
  CheckText('simulator freed first: the release went through its port', TracedCommands(Dir + '/freed-first.log', 4),
    'ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70');
end;

{ One fault text with the default seed gives the faults it gives in every binding (the same
  figures in the Python and C# tests). }
procedure CheckDefaultSeed;
var
  Config: TVeskSimConfig;
  Sim: TVeskSimulator;
  Driver: TVeskDriver;
  Stats: TVeskSimLineStats;
  I: Integer;
begin
  Config := TVeskSimulator.DefaultConfig;
  Config.Dispensers := 1;
  Sim := TVeskSimulator.Create(Config);
  Driver := Sim.CreateDriver;
  try
    Sim.SetFaults('0.1');
    for I := 1 to 200 do
      try
        Driver.GetStatusWord(1);
      except
        on EVesk do ;
      end;
    Stats := Sim.Stats(1);
    CheckText('default seed: exchanges and faults', Format('%d: %d %d %d %d %d %d %d', [Stats.Exchanges,
      Stats.FaultsShown[0], Stats.FaultsShown[1], Stats.FaultsShown[2], Stats.FaultsShown[3], Stats.FaultsShown[4],
      Stats.FaultsShown[5], Stats.FaultsShown[6]]), '202: 20 18 15 27 15 0 0');
  finally
    Driver.Free;
    Sim.Free;
  end;
end;

{ The shapes of the first 2.x releases, kept as deprecated: they still do what they did. }
{$WARN SYMBOL_DEPRECATED OFF}
procedure CheckDeprecatedShapes;
var
  Sim: TVeskSimulator;
  Driver: TVeskDriver;
  St: TVeskDispenserStatus;
  Volume, Money: Double;
  Value: Integer;
begin
  Sim := TVeskSimulator.Create;
  Driver := TVeskDriver.Create(Sim.Port);
  try
    Sim.SetLineSetup(Driver);
    Driver.SetPrice(Ch, 0, 45.60);
    Driver.PresetVolume(Ch, 0, 20.00);
    FillChar(St, SizeOf(St), 0);
    Driver.GetStatus(Ch, 0, St);
    Driver.GetFilling(Ch, Volume, Money);
    Value := -5;
    Check('deprecated: capability 9 unknown', not Driver.GetCapability(9, Value) and (Value = -5));
    Sim.Configure(Ch, Sim.Settings(Ch));
    Sim.SetFault(0, VESK_SIM_FAULT_NO_REPLY, 0.0);
    Sim.SetFaults(0, 'off');
    CheckText('deprecated: price and preset arrived', Format('%d %d', [Sim.View(Ch).Price, Sim.View(Ch).NextPreset]),
      '4560 2000');
  finally
    Driver.Free;
    Sim.Free;
  end;
end;
{$WARN SYMBOL_DEPRECATED ON}

begin
  CheckLayout;
  CheckToyPort;
  CheckSimulator;
  CheckSimulatorDrivers(GetEnvironmentVariable('WINDIR'));
  CheckDefaultSeed;
  CheckDeprecatedShapes;
  WriteLn(Format('pascal binding: %d passed, %d failed', [Passed, Failed]));
  if Failed > 0 then
    Halt(1);
end.
