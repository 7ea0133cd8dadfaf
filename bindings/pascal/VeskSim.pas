unit VeskSim;

{ The dispenser simulator for Delphi and Free Pascal hosts, over its C interface (VESKSim.dll,
  libVESKSim.so; vesk/vesksim.h): a forecourt of up to 32 simulated dispensers behind the C
  port callbacks, so that a host's tests run the driver without a serial line.

    Sim := TVeskSimulator.Create;                 32 dispensers, a clock that moves when told
    Driver := TVeskDriver.Create(Sim.Port);       the driver on the simulated line (VeskC)
    ... Driver.Start(3); Sim.Advance(1000); Driver.GetStatus(3, 0, Status) ...
    Sim.View(3).LastEnded.Volume                  the dispenser's own figures, hundredths
    Driver.Free; Sim.Free;                        the driver first: its release uses the port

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
  { A simulated forecourt. Free it after every driver on its port. }
  TVeskSimulator = class
  private
    FHandle: PVeskSimHandle;
  public
    { The defaults: 32 dispensers (40 l/min, nozzle 1), a manual clock. }
    class function DefaultConfig: TVeskSimConfig;
    constructor Create; overload;
    constructor Create(const Config: TVeskSimConfig); overload;
    destructor Destroy; override;

    { The port callbacks of the forecourt, for TVeskDriver.Create. }
    function Port: TVeskPort;
    { Who sets a line up again after its link went down: the driver's line setup (nil: nobody). }
    procedure SetLineSetup(Driver: TVeskDriver);
    { Moves a manual clock on by Ms >= 0; fuel flows by it. }
    procedure Advance(Ms: Int64);
    { The simulated time, milliseconds since creation. }
    function Now: Int64;
    { A dispenser's settings from now on (Ch 0: every dispenser). }
    procedure Configure(Ch: Integer; const Settings: TVeskSimDispenserSettings);
    function Settings(Ch: Integer): TVeskSimDispenserSettings;
    { The dispenser of Ch, brought up to the clock's time. }
    function View(Ch: Integer): TVeskSimDispenserView;
    { What the line of Ch has seen. }
    function Stats(Ch: Integer): TVeskSimLineStats;
    { Faults rolled per exchange (Ch 0: every channel): one kind, or all from a text such as
      'noreply:0.05,garbage:1%' or 'off'. }
    procedure SetFault(Ch, Kind: Integer; Probability: Double; Seed: UInt64 = 0);
    procedure SetFaults(Ch: Integer; const Spec: string; Seed: UInt64 = 0);
    { Of the exchanges of Ch that Kind applies to, the first After pass and the next Count show it. }
    procedure Inject(Ch, Kind, Count: Integer; After: Integer = 0);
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

class function TVeskSimulator.DefaultConfig: TVeskSimConfig;
begin
  VeskSimCheck(vesk_sim_config_init(Result, VESK_SIM_CONFIG_VERSION));
end;

constructor TVeskSimulator.Create;
begin
  inherited Create;
  VeskSimCheck(vesk_sim_create(nil, FHandle));
end;

constructor TVeskSimulator.Create(const Config: TVeskSimConfig);
var
  Own: TVeskSimConfig;
begin
  inherited Create;
  Own := Config;
  VeskSimCheck(vesk_sim_create(@Own, FHandle));
end;

destructor TVeskSimulator.Destroy;
begin
  if FHandle <> nil then
    vesk_sim_release(FHandle);
  FHandle := nil;
  inherited Destroy;
end;

function TVeskSimulator.Port: TVeskPort;
begin
  VeskSimCheck(vesk_sim_port(FHandle, Result));
end;

procedure TVeskSimulator.SetLineSetup(Driver: TVeskDriver);
begin
  if Driver = nil then
    VeskSimCheck(vesk_sim_set_line_setup(FHandle, nil, nil))
  else
    VeskSimCheck(vesk_sim_set_line_setup(FHandle, LineSetupThunk, Driver.Handle));
end;

procedure TVeskSimulator.Advance(Ms: Int64);
begin
  VeskSimCheck(vesk_sim_advance(FHandle, Ms));
end;

function TVeskSimulator.Now: Int64;
begin
  VeskSimCheck(vesk_sim_now(FHandle, Result));
end;

procedure TVeskSimulator.Configure(Ch: Integer; const Settings: TVeskSimDispenserSettings);
var
  Own: TVeskSimDispenserSettings;
begin
  Own := Settings;
  VeskSimCheck(vesk_sim_configure(FHandle, Ch, @Own));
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

procedure TVeskSimulator.SetFault(Ch, Kind: Integer; Probability: Double; Seed: UInt64);
begin
  VeskSimCheck(vesk_sim_set_fault(FHandle, Ch, Kind, Probability, Seed));
end;

procedure TVeskSimulator.SetFaults(Ch: Integer; const Spec: string; Seed: UInt64);
var
  Text: AnsiString;
begin
  Text := AnsiString(Spec); { ASCII }
  VeskSimCheck(vesk_sim_set_faults(FHandle, Ch, PAnsiChar(Text), Seed));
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
