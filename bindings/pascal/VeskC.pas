unit VeskC;

{ The VESK driver for Delphi and Free Pascal hosts, over its C interface (VESKC.dll,
  libVESKC.so; vesk/veskc.h).

  - The C functions as they are (vesk_create ... vesk_get_aux_reading), with the records and
    callback types in the C layout.
  - TVeskDriver: one driver; its methods are the table's operations and raise an EVesk
    descendant carrying the operator's message where the C function returns an error code.
  - TVeskDispatcher: the host's port; a host derives from it and overrides Exchange (and the
    other callbacks it needs).

  Free Pascal 3 in Delphi mode (set below, as fpc -Mdelphi does) and Delphi 2009 or later.
  Calling convention: stdcall on 32-bit Windows, cdecl elsewhere, as VESK_CALL in veskc.h.
  Texts: the library hands out UTF-8, turned into the compiler's string: under Delphi a
  UnicodeString; under Free Pascal an AnsiString of code page CP_UTF8 (its code page says what
  it holds, so any conversion the host makes from it is right). The host guide, section
  "Pascal and Delphi", has the smallest host and the pitfalls. }

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{ VESK_CALL: the same test in VeskSim.pas. }
{$IFDEF MSWINDOWS}{$IFDEF CPU386}{$DEFINE VESK_STDCALL}{$ENDIF}{$ENDIF}

interface

uses
  SysUtils;

const
{$IFDEF MSWINDOWS}
  VeskCLibrary = 'VESKC.dll';
{$ELSE}
  {$IFDEF FPC}
  VeskCLibrary = 'VESKC'; { linked as -lVESKC: libVESKC.so, found at run time by its so-name }
  {$ELSE}
  VeskCLibrary = 'libVESKC.so.2';
  {$ENDIF}
{$ENDIF}

  { Result codes. }
  VESK_OK = 0;
  VESK_E_SERIAL = 1;   { an exchange failed; the message names the operation }
  VESK_E_RANGE = 2;    { a channel, sub-channel or value out of range; nothing was sent }
  VESK_E_ABSTRACT = 3; { a table position without an operation }
  VESK_E_FAILED = 4;   { any other failure: a callback that failed, a file not written }
  VESK_E_ARGUMENT = 5; { a null handle or pointer, an unknown encoding: nothing was done }
  VESK_E_BUFFER = 6;   { a text did not fit the buffer }

  { Text encodings. }
  VESK_TEXT_CP1251 = 1251;
  VESK_TEXT_UTF8 = 65001;

  { What a callback answers when it raised instead: the C interface counts it as failed. }
  VeskCallbackRaised = -1;

type
  { A driver made by vesk_create; invalid once vesk_release has returned. }
  PVeskDriverHandle = Pointer;

  { What a poll writes; the reserved bytes keep the caller's values. }
  TVeskDispenserStatus = packed record
    StatusCode: Byte;                   { 0: host status code }
    TrailerCode: Byte;                  { 1 }
    Reserved2: array[2..13] of Byte;
    StatusLowBits: Byte;                { 14: StatusCode and 7 }
    FullStatusFlag: Byte;               { 15: 1 }
    ReportedLimit: Single;              { 16: the preset the dispenser reports, litres }
    ExtraFlag: Byte;                    { 20: 0 }
    Reserved21: array[21..31] of Byte;
  end;
  PVeskDispenserStatus = ^TVeskDispenserStatus;

  { The condensed record. }
  TVeskShortStatus = packed record
    StatusCode: Byte;                   { 0 }
    TrailerCode: Byte;                  { 1 }
    Reserved2: array[2..13] of Byte;
    StatusLowBits: Byte;                { 14 }
    FullStatusFlag: Byte;               { 15: 0 }
  end;
  PVeskShortStatus = ^TVeskShortStatus;

  { A volume in litres and its money (TVeskDriver.GetFilling, GetAveragedFilling). }
  TVeskFilling = record
    Volume: Double;
    Money: Double;
  end;

  { The port callbacks: User first; 0 means done, anything else failed. }
  TVeskExchangeProc = function(User: Pointer; Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte;
    ReplyLen: PByte): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskLinkStateProc = function(User: Pointer; Ch: Byte; State: PByte): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskErrorCodeProc = function(User: Pointer; Ch: Byte; Code: PInteger): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskReplyStateProc = function(User: Pointer; Ch, State: Byte): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskConfigureLineProc = function(User: Pointer; Ch: Byte; Kind, Params: Integer): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};

  { The host's port dispatcher: only Exchange is required (nil: as the host guide says). }
  TVeskPort = record
    User: Pointer;
    Exchange: TVeskExchangeProc;
    LinkState: TVeskLinkStateProc;
    ErrorCode: TVeskErrorCodeProc;
    ReplyState: TVeskReplyStateProc;
    ConfigureLine: TVeskConfigureLineProc;
  end;
  PVeskPort = ^TVeskPort;

  { The host's menu, its items named by pointers of the host's own; texts in Encoding. }
  TVeskMenuGetCountProc = function(User, Item: Pointer; Count: PInteger): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuGetItemProc = function(User, Item: Pointer; Index: Integer; Entry: PPointer): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuGetCaptionProc = function(User, Item: Pointer; Buffer: PAnsiChar; Size: Cardinal): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuCreateItemProc = function(User, Parent: Pointer; Index: Integer; Item: PPointer): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuSetTextProc = function(User, Item: Pointer; Text: PAnsiChar): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuSetHelpContextProc = function(User, Item: Pointer; Context: Integer): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
  TVeskMenuSetShortcutProc = function(User, Item: Pointer; Shortcut: Word): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};

  TVeskMenu = record
    User: Pointer;
    Encoding: Integer;
    GetCount: TVeskMenuGetCountProc;
    GetItem: TVeskMenuGetItemProc;
    GetCaption: TVeskMenuGetCaptionProc;
    CreateItem: TVeskMenuCreateItemProc;
    SetCaption: TVeskMenuSetTextProc;
    SetHint: TVeskMenuSetTextProc;
    SetHelpContext: TVeskMenuSetHelpContextProc;
    SetShortcut: TVeskMenuSetShortcutProc;
  end;
  PVeskMenu = ^TVeskMenu;

{ The C layout, checked by the compiler: a record of another size stops the build. }
{$IF SizeOf(TVeskDispenserStatus) <> 32}{$MESSAGE FATAL 'TVeskDispenserStatus must be 32 bytes'}{$IFEND}
{$IF SizeOf(TVeskShortStatus) <> 16}{$MESSAGE FATAL 'TVeskShortStatus must be 16 bytes'}{$IFEND}
{$IF SizeOf(TVeskPort) <> 6 * SizeOf(Pointer)}{$MESSAGE FATAL 'TVeskPort must be six pointers'}{$IFEND}
{$IF SizeOf(TVeskMenu) <> 10 * SizeOf(Pointer)}{$MESSAGE FATAL 'TVeskMenu must be ten pointers'}{$IFEND}

{ ---- The C interface, function for function (the host guide, "The C interface"). }

function vesk_create(Port: PVeskPort; AppWindow: Pointer; out Driver: PVeskDriverHandle): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_release(Driver: PVeskDriverHandle): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_version(out Major, Minor, Patch: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_last_error(Encoding: Integer; Buffer: PAnsiChar; Size: Cardinal; Length: PCardinal): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_setup_line(Driver: PVeskDriverHandle; Ch: Byte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_menu_click(Item: Pointer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_protocol_name(Driver: PVeskDriverHandle; Encoding: Integer; Buffer: PAnsiChar; Size: Cardinal;
  Length: PCardinal): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_set_link_state(Driver: PVeskDriverHandle; Ch, State: Byte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_link_state(Driver: PVeskDriverHandle; Ch: Byte; out State: Byte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_stop(Driver: PVeskDriverHandle; Ch, Sub, Unused: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_query_option(Driver: PVeskDriverHandle; Unused: Integer; out Answer: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_filling(Driver: PVeskDriverHandle; Ch, Unused: Integer; out Volume, Money: Double): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_read_totalizer(Driver: PVeskDriverHandle; Ch, Sub, Unused: Integer; out Total, Second: Double;
  Unused6, Unused7: Integer): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_averaged_filling(Driver: PVeskDriverHandle; Ch, Unused: Integer; out Volume, Money: Double): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_status_word(Driver: PVeskDriverHandle; Ch, Sub: Byte; out StatusWord: Word): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_set_price(Driver: PVeskDriverHandle; Ch, Sub, Unused3, Unused4, Unused5: Integer;
  Price: Double): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_preset_volume(Driver: PVeskDriverHandle; Ch, Sub, Unused3, Unused4: Integer; Volume: Double): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_preset_money(Driver: PVeskDriverHandle; Ch, Sub, Unused3, Unused4: Integer; Money: Double): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_start(Driver: PVeskDriverHandle; Ch, Sub, Unused: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_attach_channel(Driver: PVeskDriverHandle; Ch: Byte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_set_setting(Driver: PVeskDriverHandle; Ch, Unused, Code, Value: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_start_ex(Driver: PVeskDriverHandle; Ch, Sub, Arg3, Unused: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_capability(Driver: PVeskDriverHandle; Kind: Integer; out Value, Known: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_short_status(Driver: PVeskDriverHandle; Ch, Sub, Arg3: Byte;
  var Status: TVeskShortStatus): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_stop_ex(Driver: PVeskDriverHandle; Ch, Sub, Unused, Arg4: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_reset(Driver: PVeskDriverHandle; Ch, Sub, Unused: Integer; StopFirst: Byte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_install_menu(Driver: PVeskDriverHandle; Root: Pointer; Menu: PVeskMenu): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_restore_mode(Driver: PVeskDriverHandle; Ch, Unused: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_clear_mode(Driver: PVeskDriverHandle; Ch, Unused: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_status(Driver: PVeskDriverHandle; Ch, Sub: Byte; Unused: Integer;
  var Status: TVeskDispenserStatus): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;
function vesk_get_aux_reading(Driver: PVeskDriverHandle; Ch: Byte; Unused2, Unused3: Integer;
  out Reading: Double): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VeskCLibrary;

{ ---- Errors as exceptions. }

type
  { Every failure of the driver; Code is its result code (VESK_E_*). }
  EVesk = class(Exception)
  private
    FCode: Integer;
  public
    constructor CreateCode(ACode: Integer; const AMessage: string);
    property Code: Integer read FCode;
  end;
  EVeskClass = class of EVesk;
  EVeskSerial = class(EVesk);   { an exchange failed: "Невозможно остановить ТРК", "Can't Start" ... }
  EVeskRange = class(EVesk);    { "Range check error": nothing was sent }
  EVeskAbstract = class(EVesk); { a table position without an operation }
  EVeskFailed = class(EVesk);   { a callback of the host's that failed, a file not written }
  EVeskArgument = class(EVesk); { a bad argument: nothing was done }
  EVeskBuffer = class(EVesk);   { a text cut to its buffer }

{ The exception class of a result code (EVesk for one it does not know). }
function VeskExceptionClass(Code: Integer): EVeskClass;
{ Raises the exception of Code with Message; does nothing for VESK_OK. }
procedure VeskRaise(Code: Integer; const Message: string);
{ Raises the exception of Code with this thread's last error; returns for VESK_OK. }
procedure VeskCheck(Code: Integer);
{ This thread's last outcome of a vesk_* function: '' after a success. }
function VeskLastError: string;

type
  { A vesk_last_error of its own kind (the simulator's has the same form). }
  TVeskLastErrorProc = function(Encoding: Integer; Buffer: PAnsiChar; Size: Cardinal; Length: PCardinal): Integer;
    {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
{ The UTF-8 text that Source hands out, as this compiler's string. }
function VeskLastErrorOf(Source: TVeskLastErrorProc): string;
{ UTF-8 bytes as this compiler's string (see the unit's head). }
function VeskStringFromUtf8(Text: PAnsiChar; Length: Integer): string;

type
  { The host's port dispatcher. Derive from it and override Exchange; override the other
    callbacks where the line needs them: only those overridden are handed to the driver, and a
    missing one does what the host guide says (LinkState: always up; ErrorCode: the failing
    callback's answer; ReplyState: ignored; ConfigureLine: nothing to set up).

    A callback that raises is caught at once, before its exception reaches the driver's C
    frames: it answers VeskCallbackRaised (-1), so the operation fails as after a failed
    exchange (EVeskSerial from Exchange or LinkState, EVeskFailed from ErrorCode or
    ConfigureLine), and CallbackFailed is told what was raised.

    The callbacks run on the thread that called the driver, several at once for different
    channels: they must be thread-safe across channels. They must call no TVeskDriver method
    but SetupLine. }
  TVeskDispatcher = class
  protected
    { One exchange on channel Ch: send the SendLen bytes at Buffer (a command: 1 to 7 bytes); for
      a read (ReplyMax > 0, SendLen 0) place at most ReplyMax reply bytes at Buffer and set
      ReplyLen (0: no reply arrived). Result: 0 for a good exchange, else the failure's code. }
    function Exchange(Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte; var ReplyLen: Byte): Integer;
      virtual; abstract;
    { The line's state after an exchange: 1 is up. }
    function LinkState(Ch: Byte): Byte; virtual;
    { The result of the exchange whose LinkState or ReplyState failed; never 0. }
    function ErrorCode(Ch: Byte): Integer; virtual;
    { The driver's verdict on a reply: 1 accepted, 3 refused. }
    procedure ReplyState(Ch, State: Byte); virtual;
    { Set the line up (Kind 67, Params $01001E00). }
    procedure ConfigureLine(Ch: Byte; Kind, Params: Integer); virtual;
    { A callback raised E (Callback: 'exchange', 'link_state', 'error_code', 'reply_state' or
      'configure_line'); called inside the callback's handler, on its thread, and E is freed
      after. The default does nothing. It must not raise (what it raises is dropped). }
    procedure CallbackFailed(const Callback: string; E: TObject); virtual;
  public
    { The callbacks over this object, for vesk_create (TVeskDriver does this). }
    procedure GetPort(out Port: TVeskPort);
  end;

  { One driver. Create makes it over a dispatcher (or any vesk_port; on the simulator,
    TVeskSimulator.CreateDriver makes it); Free releases it, which sends mode 0 to channels 1 and
    3 through the port (200 ms). Methods raise EVesk descendants. Calls on different channels
    may come from different threads at once. A process holds at most 1,023 drivers at once. }
  TVeskDriver = class
  private
    FHandle: PVeskDriverHandle;
    FDispatcher: TVeskDispatcher;
    FOwnsDispatcher: Boolean;
    procedure MakeOn(const Port: TVeskPort; AppWindow: Pointer);
  public
    { A driver over ADispatcher, which must outlive it unless AOwnsDispatcher (then Free frees
      it after the release). AppWindow: the host's main window (an HWND) or nil. }
    constructor Create(ADispatcher: TVeskDispatcher; AOwnsDispatcher: Boolean = False;
      AppWindow: Pointer = nil); overload;
    { A driver over a port of C callbacks; Port.User must stay valid until Free has returned. }
    constructor Create(const Port: TVeskPort; AppWindow: Pointer = nil); overload;
    destructor Destroy; override;

    { 1: 'v2.50#Протокол к VESK-01'. }
    function ProtocolName: string;
    { 2, 3: the link state, as the port last reported it or as set here. }
    procedure SetLinkState(Ch, State: Integer);
    function GetLinkState(Ch: Integer): Byte;
    { 4: stop, 90 ms. }
    procedure Stop(Ch: Integer; Sub: Integer = 0);
    { 5: False. }
    function QueryOption: Boolean;
    { 6: the running volume (litres) and its money. }
    function GetFilling(Ch: Integer): TVeskFilling; overload;
    procedure GetFilling(Ch: Integer; out Volume, Money: Double); overload;
      deprecated 'GetFilling(Ch) returns a TVeskFilling';
    { 7: the counter (litres); Second is 0. }
    procedure ReadTotalizer(Ch: Integer; Sub: Integer; out Total, Second: Double); overload;
    function ReadTotalizer(Ch: Integer; Sub: Integer = 0): Double; overload;
    { 9: the averaged volume, moved halfway to the running one, and its money. }
    function GetAveragedFilling(Ch: Integer): TVeskFilling; overload;
    function GetAveragedFilling(Ch: Integer; out Money: Double): Double; overload;
      deprecated 'GetAveragedFilling(Ch) returns a TVeskFilling';
    { 10: a poll: status code in the low byte, trailer code in the high byte. }
    function GetStatusWord(Ch: Integer; Sub: Integer = 0): Word;
    { 11: reset, price (0 to 99.99, whole hundredths), stop; 340 ms at least. }
    procedure SetPrice(Ch: Integer; Price: Double; Sub: Integer = 0); overload;
    procedure SetPrice(Ch, Sub: Integer; Price: Double); overload;
      deprecated 'SetPrice(Ch, Price, Sub = 0): the sub-channel comes last';
    { 13, 14: volume preset (0 to 999.99 l), money preset (0 to 9999.99); 100 ms. }
    procedure PresetVolume(Ch: Integer; Volume: Double; Sub: Integer = 0); overload;
    procedure PresetVolume(Ch, Sub: Integer; Volume: Double); overload;
      deprecated 'PresetVolume(Ch, Volume, Sub = 0): the sub-channel comes last';
    procedure PresetMoney(Ch: Integer; Money: Double; Sub: Integer = 0); overload;
    procedure PresetMoney(Ch, Sub: Integer; Money: Double); overload;
      deprecated 'PresetMoney(Ch, Money, Sub = 0): the sub-channel comes last';
    { 15: start. }
    procedure Start(Ch: Integer; Sub: Integer = 0);
    { 16: line setup, then (unless started) reset and the stored mode. }
    procedure AttachChannel(Ch: Integer);
    { 18: code 111 sends and stores the operating mode Value; other codes do nothing. }
    procedure SetSetting(Ch, Code, Value: Integer);
    { 19: as Start. }
    procedure StartEx(Ch: Integer; Sub: Integer = 0; Arg3: Integer = 0);
    { 20: the capability's Value; False for a kind the driver does not know (Value then 0). }
    function TryGetCapability(Kind: Integer; out Value: Integer): Boolean;
    function GetCapability(Kind: Integer; var Value: Integer): Boolean; deprecated 'TryGetCapability(Kind, Value)';
    { 21: a poll into the condensed record. }
    function GetShortStatus(Ch: Integer; Sub: Integer = 0; Arg3: Integer = 0): TVeskShortStatus; overload;
    procedure GetShortStatus(Ch, Sub: Byte; var Status: TVeskShortStatus; Arg3: Byte = 0); overload;
      deprecated 'GetShortStatus(Ch, Sub = 0, Arg3 = 0) returns the record';
    { 22: as Stop(Ch, Sub), Arg4 and $FF passed on. }
    procedure StopEx(Ch: Integer; Sub: Integer = 0; Arg4: Integer = 0);
    { 23: [stop,] reset, 100 ms. }
    procedure Reset(Ch: Integer; Sub: Integer = 0; StopFirst: Boolean = False);
    { 24: the programming item under the menu entry "&ТРК" (the C interface's vesk_menu). }
    procedure InstallMenu(Root: Pointer; const Menu: TVeskMenu);
    { 25, 26: resend the stored mode / send mode 0; failures on the line are dropped. }
    procedure RestoreMode(Ch: Integer);
    procedure ClearMode(Ch: Integer);
    { 27: a poll into the full record. }
    function GetStatus(Ch: Integer; Sub: Integer = 0): TVeskDispenserStatus; overload;
    procedure GetStatus(Ch, Sub: Byte; var Status: TVeskDispenserStatus); overload;
      deprecated 'GetStatus(Ch, Sub = 0) returns the record';
    { 29: the last auxiliary reading, -1.0 until one arrives. }
    function GetAuxReading(Ch: Integer): Double;
    { Runs the line setup the driver installed for Ch (after AttachChannel); callable from inside
      the dispatcher's Exchange. }
    procedure SetupLine(Ch: Integer);
    { The operator chose the driver's menu item: the programming dialog, modal. }
    class procedure MenuClick(Item: Pointer);
    { The library's version, 'major.minor.patch'. }
    class function Version: string;

    property Handle: PVeskDriverHandle read FHandle;
    property Dispatcher: TVeskDispatcher read FDispatcher;
  end;

implementation

{ ---- Errors. }

constructor EVesk.CreateCode(ACode: Integer; const AMessage: string);
begin
  inherited Create(AMessage);
  FCode := ACode;
end;

function VeskExceptionClass(Code: Integer): EVeskClass;
begin
  case Code of
    VESK_E_SERIAL: Result := EVeskSerial;
    VESK_E_RANGE: Result := EVeskRange;
    VESK_E_ABSTRACT: Result := EVeskAbstract;
    VESK_E_FAILED: Result := EVeskFailed;
    VESK_E_ARGUMENT: Result := EVeskArgument;
    VESK_E_BUFFER: Result := EVeskBuffer;
  else
    Result := EVesk;
  end;
end;

procedure VeskRaise(Code: Integer; const Message: string);
begin
  if Code <> VESK_OK then
    raise VeskExceptionClass(Code).CreateCode(Code, Message);
end;

function VeskStringFromUtf8(Text: PAnsiChar; Length: Integer): string;
{$IFDEF FPC}
var
  Bytes: RawByteString;
begin
  SetLength(Bytes, Length);
  if Length > 0 then
    Move(Text^, Bytes[1], Length);
  SetCodePage(Bytes, CP_UTF8, False);
  Result := Bytes; { a RawByteString keeps its code page }
end;
{$ELSE}
var
  Bytes: UTF8String;
begin
  SetString(Bytes, Text, Length);
  Result := UTF8ToString(Bytes);
end;
{$ENDIF}

{ A text of a vesk_* function into a buffer that holds it: 256 bytes hold every text but a
  path's, which takes a second call with the size the first one said. }
type
  TTextBuffer = array of AnsiChar;

function TextOf(Code: Integer; const Buffer: TTextBuffer; Length: Cardinal): string;
begin
  if Code = VESK_OK then
    Result := VeskStringFromUtf8(@Buffer[0], Length)
  else
    Result := '';
end;

function VeskLastErrorOf(Source: TVeskLastErrorProc): string;
var
  Buffer: TTextBuffer;
  Needed: Cardinal;
  Code: Integer;
begin
  Needed := 255;
  repeat
    SetLength(Buffer, Needed + 1);
    Code := Source(VESK_TEXT_UTF8, @Buffer[0], Needed + 1, @Needed);
  until Code <> VESK_E_BUFFER;
  Result := TextOf(Code, Buffer, Needed);
end;

function VeskLastError: string;
begin
  Result := VeskLastErrorOf(vesk_last_error);
end;

procedure VeskCheck(Code: Integer);
begin
  if Code <> VESK_OK then
    VeskRaise(Code, VeskLastError);
end;

{ ---- The dispatcher: C callbacks that call its virtual methods and let nothing escape. }

type
  TLinkStateMethod = function(Ch: Byte): Byte of object;
  TErrorCodeMethod = function(Ch: Byte): Integer of object;
  TReplyStateMethod = procedure(Ch, State: Byte) of object;
  TConfigureLineMethod = procedure(Ch: Byte; Kind, Params: Integer) of object;

{ What a callback answers after E: it tells the dispatcher, whatever that raises. }
function Raised(Dispatcher: TVeskDispatcher; const Callback: string; E: TObject): Integer;
begin
  try
    Dispatcher.CallbackFailed(Callback, E);
  except
  end;
  Result := VeskCallbackRaised;
end;

function ExchangeThunk(User: Pointer; Ch: Byte; Buffer: PByte; SendLen, Wait, ReplyMax: Byte;
  ReplyLen: PByte): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
var
  Len: Byte;
begin
  try
    Len := 0;
    Result := TVeskDispatcher(User).Exchange(Ch, Buffer, SendLen, Wait, ReplyMax, Len);
    if Len > ReplyMax then
      Len := ReplyMax;
    ReplyLen^ := Len;
  except
    Result := Raised(TVeskDispatcher(User), 'exchange', ExceptObject);
  end;
end;

function LinkStateThunk(User: Pointer; Ch: Byte; State: PByte): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
begin
  try
    State^ := TVeskDispatcher(User).LinkState(Ch);
    Result := 0;
  except
    Result := Raised(TVeskDispatcher(User), 'link_state', ExceptObject);
  end;
end;

function ErrorCodeThunk(User: Pointer; Ch: Byte; Code: PInteger): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
begin
  try
    Code^ := TVeskDispatcher(User).ErrorCode(Ch);
    Result := 0;
  except
    Result := Raised(TVeskDispatcher(User), 'error_code', ExceptObject);
  end;
end;

function ReplyStateThunk(User: Pointer; Ch, State: Byte): Integer; {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
begin
  try
    TVeskDispatcher(User).ReplyState(Ch, State);
    Result := 0;
  except
    Result := Raised(TVeskDispatcher(User), 'reply_state', ExceptObject);
  end;
end;

function ConfigureLineThunk(User: Pointer; Ch: Byte; Kind, Params: Integer): Integer;
  {$IFDEF VESK_STDCALL}stdcall{$ELSE}cdecl{$ENDIF};
begin
  try
    TVeskDispatcher(User).ConfigureLine(Ch, Kind, Params);
    Result := 0;
  except
    Result := Raised(TVeskDispatcher(User), 'configure_line', ExceptObject);
  end;
end;

function TVeskDispatcher.LinkState(Ch: Byte): Byte;
begin
  Result := 1;
end;

function TVeskDispatcher.ErrorCode(Ch: Byte): Integer;
begin
  Result := VeskCallbackRaised;
end;

procedure TVeskDispatcher.ReplyState(Ch, State: Byte);
begin
end;

procedure TVeskDispatcher.ConfigureLine(Ch: Byte; Kind, Params: Integer);
begin
end;

procedure TVeskDispatcher.CallbackFailed(const Callback: string; E: TObject);
begin
end;

{ A callback goes to the driver only when the class overrides its method: a method pointer to
  the object's own method, compared with the base class's code. }
procedure TVeskDispatcher.GetPort(out Port: TVeskPort);
var
  LinkStateOf: TLinkStateMethod;
  ErrorCodeOf: TErrorCodeMethod;
  ReplyStateOf: TReplyStateMethod;
  ConfigureLineOf: TConfigureLineMethod;
begin
  FillChar(Port, SizeOf(Port), 0);
  Port.User := Self;
  Port.Exchange := ExchangeThunk;
  LinkStateOf := LinkState;
  if TMethod(LinkStateOf).Code <> @TVeskDispatcher.LinkState then
    Port.LinkState := LinkStateThunk;
  ErrorCodeOf := ErrorCode;
  if TMethod(ErrorCodeOf).Code <> @TVeskDispatcher.ErrorCode then
    Port.ErrorCode := ErrorCodeThunk;
  ReplyStateOf := ReplyState;
  if TMethod(ReplyStateOf).Code <> @TVeskDispatcher.ReplyState then
    Port.ReplyState := ReplyStateThunk;
  ConfigureLineOf := ConfigureLine;
  if TMethod(ConfigureLineOf).Code <> @TVeskDispatcher.ConfigureLine then
    Port.ConfigureLine := ConfigureLineThunk;
end;

{ ---- The driver. }

procedure TVeskDriver.MakeOn(const Port: TVeskPort; AppWindow: Pointer);
var
  Callbacks: TVeskPort;
begin
  Callbacks := Port;
  VeskCheck(vesk_create(@Callbacks, AppWindow, FHandle));
end;

constructor TVeskDriver.Create(ADispatcher: TVeskDispatcher; AOwnsDispatcher: Boolean; AppWindow: Pointer);
var
  Port: TVeskPort;
begin
  inherited Create;
  if ADispatcher = nil then
    raise EVeskArgument.CreateCode(VESK_E_ARGUMENT, 'TVeskDriver.Create: the dispatcher is nil');
  FDispatcher := ADispatcher;
  FOwnsDispatcher := AOwnsDispatcher;
  ADispatcher.GetPort(Port);
  MakeOn(Port, AppWindow);
end;

constructor TVeskDriver.Create(const Port: TVeskPort; AppWindow: Pointer);
begin
  inherited Create;
  MakeOn(Port, AppWindow);
end;

destructor TVeskDriver.Destroy;
begin
  if FHandle <> nil then
    vesk_release(FHandle); { succeeds for a driver that exists }
  FHandle := nil;
  if FOwnsDispatcher then
    FDispatcher.Free;
  inherited Destroy;
end;

function TVeskDriver.ProtocolName: string;
var
  Buffer: TTextBuffer;
  Needed: Cardinal;
  Code: Integer;
begin
  Needed := 255;
  repeat
    SetLength(Buffer, Needed + 1);
    Code := vesk_get_protocol_name(FHandle, VESK_TEXT_UTF8, @Buffer[0], Needed + 1, @Needed);
  until Code <> VESK_E_BUFFER;
  VeskCheck(Code);
  Result := TextOf(Code, Buffer, Needed);
end;

{ A uint8_t argument of the C function (a channel, a link state): one its type cannot carry is
  out of range, as the driver says, and nothing is called (259 would otherwise be channel 3). }
function ByteArg(Value: Integer): Byte;
const
  Message: AnsiString = 'Range check error';
begin
  if (Value < 0) or (Value > 255) then { the message as the library's own: UTF-8, as every one }
    raise EVeskRange.CreateCode(VESK_E_RANGE, VeskStringFromUtf8(PAnsiChar(Message), Length(Message)));
  Result := Byte(Value);
end;

procedure TVeskDriver.SetLinkState(Ch, State: Integer);
begin
  VeskCheck(vesk_set_link_state(FHandle, ByteArg(Ch), ByteArg(State)));
end;

function TVeskDriver.GetLinkState(Ch: Integer): Byte;
begin
  VeskCheck(vesk_get_link_state(FHandle, ByteArg(Ch), Result));
end;

procedure TVeskDriver.Stop(Ch, Sub: Integer);
begin
  VeskCheck(vesk_stop(FHandle, Ch, Sub, 0));
end;

function TVeskDriver.QueryOption: Boolean;
var
  Answer: Integer;
begin
  VeskCheck(vesk_query_option(FHandle, 0, Answer));
  Result := Answer <> 0;
end;

function TVeskDriver.GetFilling(Ch: Integer): TVeskFilling;
begin
  VeskCheck(vesk_get_filling(FHandle, Ch, 0, Result.Volume, Result.Money));
end;

procedure TVeskDriver.GetFilling(Ch: Integer; out Volume, Money: Double);
var
  Filling: TVeskFilling;
begin
  Filling := GetFilling(Ch);
  Volume := Filling.Volume;
  Money := Filling.Money;
end;

procedure TVeskDriver.ReadTotalizer(Ch, Sub: Integer; out Total, Second: Double);
begin
  VeskCheck(vesk_read_totalizer(FHandle, Ch, Sub, 0, Total, Second, 0, 0));
end;

function TVeskDriver.ReadTotalizer(Ch, Sub: Integer): Double;
var
  Second: Double;
begin
  ReadTotalizer(Ch, Sub, Result, Second);
end;

function TVeskDriver.GetAveragedFilling(Ch: Integer): TVeskFilling;
begin
  VeskCheck(vesk_get_averaged_filling(FHandle, Ch, 0, Result.Volume, Result.Money));
end;

function TVeskDriver.GetAveragedFilling(Ch: Integer; out Money: Double): Double;
var
  Filling: TVeskFilling;
begin
  Filling := GetAveragedFilling(Ch);
  Money := Filling.Money;
  Result := Filling.Volume;
end;

function TVeskDriver.GetStatusWord(Ch, Sub: Integer): Word;
begin
  VeskCheck(vesk_get_status_word(FHandle, ByteArg(Ch), ByteArg(Sub), Result));
end;

procedure TVeskDriver.SetPrice(Ch: Integer; Price: Double; Sub: Integer);
begin
  VeskCheck(vesk_set_price(FHandle, Ch, Sub, 0, 0, 0, Price));
end;

procedure TVeskDriver.SetPrice(Ch, Sub: Integer; Price: Double);
begin
  SetPrice(Ch, Price, Sub);
end;

procedure TVeskDriver.PresetVolume(Ch: Integer; Volume: Double; Sub: Integer);
begin
  VeskCheck(vesk_preset_volume(FHandle, Ch, Sub, 0, 0, Volume));
end;

procedure TVeskDriver.PresetVolume(Ch, Sub: Integer; Volume: Double);
begin
  PresetVolume(Ch, Volume, Sub);
end;

procedure TVeskDriver.PresetMoney(Ch: Integer; Money: Double; Sub: Integer);
begin
  VeskCheck(vesk_preset_money(FHandle, Ch, Sub, 0, 0, Money));
end;

procedure TVeskDriver.PresetMoney(Ch, Sub: Integer; Money: Double);
begin
  PresetMoney(Ch, Money, Sub);
end;

procedure TVeskDriver.Start(Ch, Sub: Integer);
begin
  VeskCheck(vesk_start(FHandle, Ch, Sub, 0));
end;

procedure TVeskDriver.AttachChannel(Ch: Integer);
begin
  VeskCheck(vesk_attach_channel(FHandle, ByteArg(Ch)));
end;

procedure TVeskDriver.SetSetting(Ch, Code, Value: Integer);
begin
  VeskCheck(vesk_set_setting(FHandle, Ch, 0, Code, Value));
end;

procedure TVeskDriver.StartEx(Ch, Sub, Arg3: Integer);
begin
  VeskCheck(vesk_start_ex(FHandle, Ch, Sub, Arg3, 0));
end;

function TVeskDriver.TryGetCapability(Kind: Integer; out Value: Integer): Boolean;
var
  Known: Integer;
begin
  Value := 0;
  VeskCheck(vesk_get_capability(FHandle, Kind, Value, Known));
  Result := Known <> 0;
end;

function TVeskDriver.GetCapability(Kind: Integer; var Value: Integer): Boolean;
var
  Known, Answer: Integer;
begin
  Answer := Value;
  VeskCheck(vesk_get_capability(FHandle, Kind, Answer, Known));
  Value := Answer;
  Result := Known <> 0;
end;

function TVeskDriver.GetShortStatus(Ch, Sub, Arg3: Integer): TVeskShortStatus;
begin
  FillChar(Result, SizeOf(Result), 0);
  VeskCheck(vesk_get_short_status(FHandle, ByteArg(Ch), ByteArg(Sub), ByteArg(Arg3), Result));
end;

procedure TVeskDriver.GetShortStatus(Ch, Sub: Byte; var Status: TVeskShortStatus; Arg3: Byte);
begin
  VeskCheck(vesk_get_short_status(FHandle, Ch, Sub, Arg3, Status));
end;

procedure TVeskDriver.StopEx(Ch, Sub, Arg4: Integer);
begin
  VeskCheck(vesk_stop_ex(FHandle, Ch, Sub, 0, Arg4));
end;

procedure TVeskDriver.Reset(Ch, Sub: Integer; StopFirst: Boolean);
begin
  VeskCheck(vesk_reset(FHandle, Ch, Sub, 0, Ord(StopFirst)));
end;

procedure TVeskDriver.InstallMenu(Root: Pointer; const Menu: TVeskMenu);
var
  Callbacks: TVeskMenu;
begin
  Callbacks := Menu;
  VeskCheck(vesk_install_menu(FHandle, Root, @Callbacks));
end;

procedure TVeskDriver.RestoreMode(Ch: Integer);
begin
  VeskCheck(vesk_restore_mode(FHandle, Ch, 0));
end;

procedure TVeskDriver.ClearMode(Ch: Integer);
begin
  VeskCheck(vesk_clear_mode(FHandle, Ch, 0));
end;

function TVeskDriver.GetStatus(Ch, Sub: Integer): TVeskDispenserStatus;
begin
  FillChar(Result, SizeOf(Result), 0);
  VeskCheck(vesk_get_status(FHandle, ByteArg(Ch), ByteArg(Sub), 0, Result));
end;

procedure TVeskDriver.GetStatus(Ch, Sub: Byte; var Status: TVeskDispenserStatus);
begin
  VeskCheck(vesk_get_status(FHandle, Ch, Sub, 0, Status));
end;

function TVeskDriver.GetAuxReading(Ch: Integer): Double;
begin
  VeskCheck(vesk_get_aux_reading(FHandle, ByteArg(Ch), 0, 0, Result));
end;

procedure TVeskDriver.SetupLine(Ch: Integer);
begin
  VeskCheck(vesk_setup_line(FHandle, ByteArg(Ch)));
end;

class procedure TVeskDriver.MenuClick(Item: Pointer);
begin
  VeskCheck(vesk_menu_click(Item));
end;

class function TVeskDriver.Version: string;
var
  Major, Minor, Patch: Integer;
begin
  VeskCheck(vesk_version(Major, Minor, Patch));
  Result := Format('%d.%d.%d', [Major, Minor, Patch]);
end;

end.
