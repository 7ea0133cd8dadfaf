unit VeskSim;

{ The dispenser simulator for Delphi and Free Pascal hosts, over its C interface (VESKSim.dll,
  libVESKSim.so; vesk/vesksim.h): a forecourt of up to 32 simulated dispensers behind the C
  port callbacks, so that a host's tests run the driver without a serial line.

    Sim := TVeskSimulator.Create;                 32 dispensers, a clock that moves when told
    Driver := Sim.CreateDriver;                   the driver on the simulated line (VeskC)
    ... Driver.Start(3); Sim.Advance(1000); Status := Driver.GetStatus(3) ...
    Sim.View(3).LastEnded.Volume                  the dispenser's own figures, hundredths
    Driver.Free; Sim.Free;                        in either order: the forecourt waits for
                                                  the driver's release, which uses its port

  Figures of the simulator are whole numbers: volumes in hundredths of a litre, money and prices
  in cents. Its failures raise the exceptions of VeskC (EVeskRange, EVeskArgument ...) with the
  simulator's own message. }

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{ VESK_CALL: the same test as in VeskC.pas. }
{$IFDEF MSWINDOWS}{$IFDEF CPU386}{$DEFINE VESK_STDCALL}{$ENDIF}{$ENDIF}

interface

uses
  SysUtils, VeskC;

const
{$IFDEF MSWINDOWS}
  VeskSimLibrary = 'VESKSim.dll';
{$ELSE}
  {$IFDEF FPC}
  VeskSimLibrary = 'VESKSim'; { linked as -lVESKSim: libVESKSim.so }
  {$ELSE}
  VeskSimLibrary = 'libVESKSim.so.2';
  {$ENDIF}
{$ENDIF}

  VESK_SIM_CHANNELS = 32;

  { The clock the dispensers fill by. }
  VESK_SIM_CLOCK_MANUAL = 0; { moves only by Advance }
  VESK_SIM_CLOCK_SCALED = 1; { real time since creation, times the config's speed }

  { What a dispenser is doing (the view's Phase). }
  VESK_SIM_PHASE_IDLE = 0;
  VESK_SIM_PHASE_AUTHORISED = 1;
  VESK_SIM_PHASE_FILLING = 2;
  VESK_SIM_PHASE_STOPPED = 3;
  VESK_SIM_PHASE_REACHED = 4;

  { What a preset limits. }
  VESK_SIM_PRESET_NONE = 0;
  VESK_SIM_PRESET_VOLUME = 1;
  VESK_SIM_PRESET_MONEY = 2;

  { The faults a channel's line can show. }
  VESK_SIM_FAULT_ALL = -1;
  VESK_SIM_FAULT_NO_REPLY = 0;
  VESK_SIM_FAULT_THROW = 1;
  VESK_SIM_FAULT_SHORT = 2;
  VESK_SIM_FAULT_GARBAGE = 3;
  VESK_SIM_FAULT_LINK_DOWN = 4;
  VESK_SIM_FAULT_NON_DECIMAL = 5;
  VESK_SIM_FAULT_STUCK_AT_PRESET = 6;
  VESK_SIM_FAULT_KINDS = 7;

  { What the port's exchange callback answers (0: a good exchange). }
  VESK_SIM_RC_NO_LINE = 1;
  VESK_SIM_RC_NO_REPLY = 2;
  VESK_SIM_RC_REJECTED = 3;
  VESK_SIM_RC_BAD_COMMAND = 4;
  VESK_SIM_RC_LINE_FAULT = 5;

  VESK_SIM_CONFIG_VERSION = 1;

  { The seed of the fault dice when none is given, as in every binding and the demo. }
  VESK_SIM_DEFAULT_SEED = 1;

type
  PVeskSimHandle = Pointer;

  { One dispenser's settings. }
  TVeskSimDispenserSettings = packed record
    FlowLitresPerMinute: Double; { 0: 40.0 }
    NozzleDelayMs: Int64;        { 8: 1500, from the start command until fuel flows }
    TotalizerStart: Int64;       { 16: the counter at creation, hundredths of a litre }
    UnlimitedHundredths: Int64;  { 24: 99999, where a filling without a preset stops }
    AuxThousandths: Integer;     { 32: 745, the idle replies' auxiliary reading; -1 for none }
    Nozzle: Byte;                { 36: 1, the trailer byte of every status reply }
    Reserved: array[37..39] of Byte;
  end;
  PVeskSimDispenserSettings = ^TVeskSimDispenserSettings;

  { What TVeskSimulator.Create makes; DefaultConfig fills in the defaults. }
  TVeskSimConfig = packed record
    Version: Cardinal;   { 0: VESK_SIM_CONFIG_VERSION }
    Dispensers: Integer; { 4: 32; channels 1..Dispensers have one }
    Clock: Integer;      { 8: VESK_SIM_CLOCK_* }
    Reserved: Integer;   { 12 }
    Speed: Double;       { 16: simulated time per real time of a scaled clock }
    Dispenser: array[1..VESK_SIM_CHANNELS] of TVeskSimDispenserSettings; { 24: by channel }
  end;
  PVeskSimConfig = ^TVeskSimConfig;

  { One filling's figures. }
  TVeskSimFilling = packed record
    Volume: Int64;         { 0: hundredths of a litre }
    Money: Int64;          { 8: cents }
    Price: Int64;          { 16: cents per litre }
    Preset: Int64;         { 24: hundredths of a litre or cents, as PresetKind says }
    PresetKind: Integer;   { 32: VESK_SIM_PRESET_* }
    ReachedPreset: Integer; { 36: 1 when it ended at its preset }
  end;

  { A dispenser as it is now, the truth a host's figures are checked against. }
  TVeskSimDispenserView = packed record
    Current: TVeskSimFilling;    { 0: the filling under way (all 0 when idle) }
    LastEnded: TVeskSimFilling;  { 40: the last filling that a reset ended }
    NextPreset: Int64;           { 80 }
    Price: Int64;                { 88: cents per litre, as last received }
    Totalizer: Int64;            { 96: hundredths of a litre }
    Phase: Integer;              { 104: VESK_SIM_PHASE_* }
    NextPresetKind: Integer;     { 108 }
    Mode: Integer;               { 112: the last operating mode received, -1 before any }
    StartCommands: Cardinal;     { 116 }
    StopCommands: Cardinal;      { 120 }
    ResetCommands: Cardinal;     { 124 }
    ResetsAtPreset: Cardinal;    { 128 }
    IgnoredResets: Cardinal;     { 132 }
    CompletedFillings: Cardinal; { 136 }
    RefusedCommands: Cardinal;   { 140 }
  end;

  { What one channel's line has seen. }
  TVeskSimLineStats = packed record
    Exchanges: Cardinal;       { 0 }
    Commands: Cardinal;        { 4 }
    Reads: Cardinal;           { 8 }
    RepliesAccepted: Cardinal; { 12 }
    RepliesRejected: Cardinal; { 16 }
    LineConfigured: Cardinal;  { 20 }
    BadLineConfig: Cardinal;   { 24 }
    LineSetups: Cardinal;      { 28 }
    FaultsShown: array[0..7] of Cardinal; { 32: per fault kind }
  end;

  TVeskSimLineSetupProc = function(User: Pointer; Ch: Byte): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};

{$IF SizeOf(TVeskSimDispenserSettings) <> 40}{$MESSAGE FATAL 'TVeskSimDispenserSettings must be 40 bytes'}{$IFEND}
{$IF SizeOf(TVeskSimConfig) <> 1304}{$MESSAGE FATAL 'TVeskSimConfig must be 1304 bytes'}{$IFEND}
{$IF SizeOf(TVeskSimFilling) <> 40}{$MESSAGE FATAL 'TVeskSimFilling must be 40 bytes'}{$IFEND}
{$IF SizeOf(TVeskSimDispenserView) <> 144}{$MESSAGE FATAL 'TVeskSimDispenserView must be 144 bytes'}{$IFEND}
{$IF SizeOf(TVeskSimLineStats) <> 64}{$MESSAGE FATAL 'TVeskSimLineStats must be 64 bytes'}{$IFEND}

function vesk_sim_version(out Major, Minor, Patch: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_last_error(Encoding: Integer; Buffer: PAnsiChar; Size: Cardinal; Length: PCardinal): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_config_init(out Config: TVeskSimConfig; Version: Cardinal): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_create(Config: PVeskSimConfig; out Sim: PVeskSimHandle): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_release(Sim: PVeskSimHandle): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_port(Sim: PVeskSimHandle; out Port: TVeskPort): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_set_line_setup(Sim: PVeskSimHandle; Setup: TVeskSimLineSetupProc; User: Pointer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_advance(Sim: PVeskSimHandle; Ms: Int64): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_now(Sim: PVeskSimHandle; out Ms: Int64): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_configure(Sim: PVeskSimHandle; Ch: Integer; Settings: PVeskSimDispenserSettings): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_get_settings(Sim: PVeskSimHandle; Ch: Integer; out Settings: TVeskSimDispenserSettings): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_view(Sim: PVeskSimHandle; Ch: Integer; out View: TVeskSimDispenserView): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_stats(Sim: PVeskSimHandle; Ch: Integer; out Stats: TVeskSimLineStats): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_set_fault(Sim: PVeskSimHandle; Ch, Kind: Integer; Probability: Double; Seed: UInt64): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_set_faults(Sim: PVeskSimHandle; Ch: Integer; Spec: PAnsiChar; Seed: UInt64): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_inject(Sim: PVeskSimHandle; Ch, Kind, Count, After: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;
function vesk_sim_record(Sim: PVeskSimHandle; Path: PAnsiChar): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskSimLibrary;

{ Raises the exception of Code with this thread's last error of the simulator. }
procedure VeskSimCheck(Code: Integer);

type
  { A simulated forecourt. The drivers CreateDriver makes on its port keep the forecourt until
    they are freed, in whichever order they and the simulator are; the latest of them still
    there sets the lines up again after a link went down. }
  TVeskSimulator = class
  private
    FHandle: PVeskSimHandle;
    FForecourt: TObject; { shared with the drivers made on it }
  public
    { The defaults: 32 dispensers (40 l/min, nozzle 1), a manual clock. }
    class function DefaultConfig: TVeskSimConfig;
    constructor Create; overload;
    constructor Create(const Config: TVeskSimConfig); overload;
    destructor Destroy; override;

    { The port callbacks of the forecourt, for a driver made by hand (CreateDriver does it). }
    function Port: TVeskPort;
    { A driver on the forecourt's port; the host frees it. }
    function CreateDriver(AppWindow: Pointer = nil): TVeskDriver;
    { Who sets a line up again after its link went down: the driver's line setup (nil: nobody). }
    procedure SetLineSetup(Driver: TVeskDriver); deprecated 'CreateDriver gives the line setups to its driver';
    { Moves a manual clock on by Ms >= 0; fuel flows by it. }
    procedure Advance(Ms: Int64);
    { The simulated time, milliseconds since creation. }
    function Now: Int64;
    { A dispenser's settings from now on (Ch 0: every dispenser). }
    procedure Configure(const Settings: TVeskSimDispenserSettings; Ch: Integer = 0); overload;
    procedure Configure(Ch: Integer; const Settings: TVeskSimDispenserSettings); overload;
      deprecated 'Configure(Settings, Ch = 0)';
    function Settings(Ch: Integer): TVeskSimDispenserSettings;
    { The dispenser of Ch, brought up to the clock's time. }
    function View(Ch: Integer): TVeskSimDispenserView;
    { What the line of Ch has seen. }
    function Stats(Ch: Integer): TVeskSimLineStats;
    { Faults rolled per exchange on Ch (0: every channel), each channel's stream started again
      from Seed: one kind (VESK_SIM_FAULT_ALL: every kind) with Probability, or every kind from a
      text such as 'noreply:0.05,garbage:1%' or 'off'. }
    procedure SetFault(Kind: Integer; Probability: Double; Ch: Integer = 0;
      Seed: UInt64 = VESK_SIM_DEFAULT_SEED); overload;
    procedure SetFault(Ch, Kind: Integer; Probability: Double; Seed: UInt64 = VESK_SIM_DEFAULT_SEED); overload;
      deprecated 'SetFault(Kind, Probability, Ch = 0, Seed = 1)';
    procedure SetFaults(const Spec: string; Ch: Integer = 0; Seed: UInt64 = VESK_SIM_DEFAULT_SEED); overload;
    procedure SetFaults(Ch: Integer; const Spec: string; Seed: UInt64 = VESK_SIM_DEFAULT_SEED); overload;
      deprecated 'SetFaults(Spec, Ch = 0, Seed = 1)';
    { Of the exchanges of Ch that Kind applies to, the first After pass and the next Count show it. }
    procedure Inject(Ch, Kind: Integer; Count: Integer = 1; After: Integer = 0);
    { Every exchange from now on into the file at Path, in the trace format ('-': standard
      error); StopTrace ends it. }
    procedure Trace(const Path: string);
    procedure StopTrace;
    { The library's version, 'major.minor.patch'. }
    class function Version: string;

    property Handle: PVeskSimHandle read FHandle;
  end;

implementation

procedure VeskSimCheck(Code: Integer);
begin
  if Code <> VESK_OK then
    VeskRaise(Code, VeskLastErrorOf(vesk_sim_last_error));
end;

{ The simulator asks for a line setup from inside an exchange: the driver's, by its handle. }
function LineSetupThunk(User: Pointer; Ch: Byte): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
begin
  Result := vesk_setup_line(PVeskDriverHandle(User), Ch);
end;

type
  { The native forecourt, shared by the simulator and the drivers CreateDriver made: freed by
    the last of them to go, in whatever order they are freed (a driver's release sends its
    closing commands through the port). The line setups go to the latest driver still there. }
  TForecourt = class
  private
    FHandle: PVeskSimHandle;
    FUsers: Integer; { the simulator and its drivers }
    FDrivers: array of PVeskDriverHandle; { oldest first }
{$IFDEF FPC}
    FLock: TRTLCriticalSection;
{$ENDIF}
    procedure Lock;
    procedure Unlock;
    procedure PointLineSetups;
    { Unlocks; frees the forecourt and this object when nobody is left. }
    procedure LeaveLocked;
  public
    constructor Create(AHandle: PVeskSimHandle);
    destructor Destroy; override;
    function Port: TVeskPort;
    procedure Attach(Driver: PVeskDriverHandle);
    procedure Detach(Driver: PVeskDriverHandle);
    procedure Choose(Driver: PVeskDriverHandle);
    procedure Leave;
  end;

  { A driver on the forecourt's port, which it keeps until its release has been made. }
  TSimDriver = class(TVeskDriver)
  private
    FForecourt: TForecourt;
  public
    constructor Create(AForecourt: TForecourt; AppWindow: Pointer);
    destructor Destroy; override;
  end;

constructor TForecourt.Create(AHandle: PVeskSimHandle);
begin
  inherited Create;
  FHandle := AHandle;
  FUsers := 1;
{$IFDEF FPC}
  InitCriticalSection(FLock);
{$ENDIF}
end;

destructor TForecourt.Destroy;
begin
{$IFDEF FPC}
  DoneCriticalSection(FLock);
{$ENDIF}
  inherited Destroy;
end;

procedure TForecourt.Lock;
begin
{$IFDEF FPC}
  EnterCriticalSection(FLock);
{$ELSE}
  TMonitor.Enter(Self);
{$ENDIF}
end;

procedure TForecourt.Unlock;
begin
{$IFDEF FPC}
  LeaveCriticalSection(FLock);
{$ELSE}
  TMonitor.Exit(Self);
{$ENDIF}
end;

function TForecourt.Port: TVeskPort;
begin
  VeskSimCheck(vesk_sim_port(FHandle, Result));
end;

procedure TForecourt.PointLineSetups;
begin
  if Length(FDrivers) = 0 then
    vesk_sim_set_line_setup(FHandle, nil, nil)
  else
    vesk_sim_set_line_setup(FHandle, LineSetupThunk, FDrivers[High(FDrivers)]);
end;

procedure TForecourt.Attach(Driver: PVeskDriverHandle);
begin
  Lock;
  try
    Inc(FUsers);
    SetLength(FDrivers, Length(FDrivers) + 1);
    FDrivers[High(FDrivers)] := Driver;
    PointLineSetups;
  finally
    Unlock;
  end;
end;

procedure TForecourt.Choose(Driver: PVeskDriverHandle);
var
  I, J: Integer;
begin
  Lock;
  try
    if Driver = nil then
    begin
      SetLength(FDrivers, 0); { nobody, until the next driver is made }
      vesk_sim_set_line_setup(FHandle, nil, nil);
    end
    else
    begin
      { One of this forecourt's drivers moves to the end; another one is pointed at alone. }
      J := -1;
      for I := 0 to High(FDrivers) do
        if FDrivers[I] = Driver then
          J := I;
      if J >= 0 then
      begin
        for I := J to High(FDrivers) - 1 do
          FDrivers[I] := FDrivers[I + 1];
        FDrivers[High(FDrivers)] := Driver;
      end;
      vesk_sim_set_line_setup(FHandle, LineSetupThunk, Driver);
    end;
  finally
    Unlock;
  end;
end;

procedure TForecourt.Detach(Driver: PVeskDriverHandle);
var
  I, J: Integer;
begin
  Lock;
  J := 0;
  for I := 0 to High(FDrivers) do
    if FDrivers[I] <> Driver then
    begin
      FDrivers[J] := FDrivers[I];
      Inc(J);
    end;
  SetLength(FDrivers, J);
  PointLineSetups;
  LeaveLocked;
end;

procedure TForecourt.Leave;
begin
  Lock;
  LeaveLocked;
end;

procedure TForecourt.LeaveLocked;
var
  Last: Boolean;
begin
  Dec(FUsers);
  Last := FUsers = 0;
  if Last then
    vesk_sim_release(FHandle);
  Unlock;
  if Last then
    Free;
end;

constructor TSimDriver.Create(AForecourt: TForecourt; AppWindow: Pointer);
begin
  inherited Create(AForecourt.Port, AppWindow);
  FForecourt := AForecourt;
  AForecourt.Attach(Handle);
end;

destructor TSimDriver.Destroy;
var
  Released: PVeskDriverHandle;
begin
  Released := Handle;
  inherited Destroy; { the release: its closing commands go through the forecourt's port }
  if FForecourt <> nil then
    FForecourt.Detach(Released);
end;

class function TVeskSimulator.DefaultConfig: TVeskSimConfig;
begin
  VeskSimCheck(vesk_sim_config_init(Result, VESK_SIM_CONFIG_VERSION));
end;

constructor TVeskSimulator.Create;
begin
  inherited Create;
  VeskSimCheck(vesk_sim_create(nil, FHandle));
  FForecourt := TForecourt.Create(FHandle);
end;

constructor TVeskSimulator.Create(const Config: TVeskSimConfig);
var
  Own: TVeskSimConfig;
begin
  inherited Create;
  Own := Config;
  VeskSimCheck(vesk_sim_create(@Own, FHandle));
  FForecourt := TForecourt.Create(FHandle);
end;

destructor TVeskSimulator.Destroy;
begin
  if FForecourt <> nil then
    TForecourt(FForecourt).Leave; { the forecourt goes with the last driver on it }
  FForecourt := nil;
  FHandle := nil;
  inherited Destroy;
end;

function TVeskSimulator.Port: TVeskPort;
begin
  VeskSimCheck(vesk_sim_port(FHandle, Result));
end;

function TVeskSimulator.CreateDriver(AppWindow: Pointer): TVeskDriver;
begin
  Result := TSimDriver.Create(TForecourt(FForecourt), AppWindow);
end;

procedure TVeskSimulator.SetLineSetup(Driver: TVeskDriver);
begin
  if Driver = nil then
    TForecourt(FForecourt).Choose(nil)
  else
    TForecourt(FForecourt).Choose(Driver.Handle);
end;

procedure TVeskSimulator.Advance(Ms: Int64);
begin
  VeskSimCheck(vesk_sim_advance(FHandle, Ms));
end;

function TVeskSimulator.Now: Int64;
begin
  VeskSimCheck(vesk_sim_now(FHandle, Result));
end;

procedure TVeskSimulator.Configure(const Settings: TVeskSimDispenserSettings; Ch: Integer);
var
  Own: TVeskSimDispenserSettings;
begin
  Own := Settings;
  VeskSimCheck(vesk_sim_configure(FHandle, Ch, @Own));
end;

procedure TVeskSimulator.Configure(Ch: Integer; const Settings: TVeskSimDispenserSettings);
begin
  Configure(Settings, Ch);
end;

function TVeskSimulator.Settings(Ch: Integer): TVeskSimDispenserSettings;
begin
  VeskSimCheck(vesk_sim_get_settings(FHandle, Ch, Result));
end;

function TVeskSimulator.View(Ch: Integer): TVeskSimDispenserView;
begin
  VeskSimCheck(vesk_sim_view(FHandle, Ch, Result));
end;

function TVeskSimulator.Stats(Ch: Integer): TVeskSimLineStats;
begin
  VeskSimCheck(vesk_sim_stats(FHandle, Ch, Result));
end;

procedure TVeskSimulator.SetFault(Kind: Integer; Probability: Double; Ch: Integer; Seed: UInt64);
begin
  VeskSimCheck(vesk_sim_set_fault(FHandle, Ch, Kind, Probability, Seed));
end;

procedure TVeskSimulator.SetFault(Ch, Kind: Integer; Probability: Double; Seed: UInt64);
begin
  SetFault(Kind, Probability, Ch, Seed);
end;

procedure TVeskSimulator.SetFaults(const Spec: string; Ch: Integer; Seed: UInt64);
var
  Text: AnsiString;
begin
  Text := AnsiString(Spec); { ASCII }
  VeskSimCheck(vesk_sim_set_faults(FHandle, Ch, PAnsiChar(Text), Seed));
end;

procedure TVeskSimulator.SetFaults(Ch: Integer; const Spec: string; Seed: UInt64);
begin
  SetFaults(Spec, Ch, Seed);
end;

procedure TVeskSimulator.Inject(Ch, Kind, Count, After: Integer);
begin
  VeskSimCheck(vesk_sim_inject(FHandle, Ch, Kind, Count, After));
end;

procedure TVeskSimulator.Trace(const Path: string);
var
{$IFDEF MSWINDOWS}
  Name: AnsiString; { fopen's: the ANSI code page }
{$ELSE}
  Name: UTF8String;
{$ENDIF}
begin
  {$IFDEF MSWINDOWS}Name := AnsiString(Path);{$ELSE}Name := UTF8String(Path);{$ENDIF}
  VeskSimCheck(vesk_sim_record(FHandle, PAnsiChar(Name)));
end;

procedure TVeskSimulator.StopTrace;
begin
  VeskSimCheck(vesk_sim_record(FHandle, nil));
end;

class function TVeskSimulator.Version: string;
var
  Major, Minor, Patch: Integer;
begin
  VeskSimCheck(vesk_sim_version(Major, Minor, Patch));
  Result := Format('%d.%d.%d', [Major, Minor, Patch]);
end;

end.
