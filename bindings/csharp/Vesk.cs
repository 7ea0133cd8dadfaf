// The VESK driver for .NET hosts (C#), over its C interface (VESKC.dll, libVESKC.so;
// vesk/veskc.h). One source file to add to the host's project:
//
//   Driver      one driver, IDisposable; its methods are the table's operations and throw the
//               exceptions below, carrying the operator's message, where the C function fails
//   Dispatcher  the host's port: derive from it and override Exchange (and what else the line
//               needs)
//   VeskSerialException (an IOException), VeskRangeException (an ArgumentOutOfRangeException),
//   VeskArgumentException, VeskAbstractException, VeskException: the result codes as exceptions
//   DispenserStatus, ShortStatus, Port: the C records, blittable, their sizes checked on first use
//
// Calling convention: CallingConvention.Winapi for the functions and the callbacks, which is
// __stdcall on 32-bit Windows and the platform's own elsewhere, as VESK_CALL in veskc.h.
// Texts come from the library as UTF-8; the driver's own Windows-1251 bytes are there too
// (IVeskException.MessageCp1251, VeskText.Cp1251). The host guide, section "C#", has the
// smallest host and the pitfalls (delegate lifetime, threads, finalizers, encodings).
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Microsoft.Win32.SafeHandles;

namespace Vesk
{
    /// <summary>The result codes of the C interface.</summary>
    public enum VeskResult
    {
        Ok = 0,
        Serial = 1,   // an exchange failed; the message names the operation
        Range = 2,    // a channel, sub-channel or value out of range; nothing was sent
        Abstract = 3, // a table position without an operation
        Failed = 4,   // any other failure: a callback that failed, a file not written
        Argument = 5, // a null handle or pointer, an unknown encoding: nothing was done
        Buffer = 6,   // a text did not fit its buffer
    }

    /// <summary>The text encodings of the C interface (their code page numbers).</summary>
    public enum VeskEncoding
    {
        Cp1251 = 1251,
        Utf8 = 65001,
    }

    /// <summary>A function that hands out a text as vesk_last_error does: NUL-terminated in
    /// buffer (size bytes), its full length in length.</summary>
    public delegate VeskResult VeskTextSource(VeskEncoding encoding, byte[] buffer, uint size, out uint length);

    /// <summary>What every exception of the driver and the simulator has, whatever its .NET base.</summary>
    public interface IVeskException
    {
        /// <summary>The result code that the C function returned.</summary>
        VeskResult Result { get; }
        /// <summary>The message as the library's own Windows-1251 bytes.</summary>
        byte[] MessageCp1251 { get; }
    }

    /// <summary>A failure without a .NET type of its own (VeskResult.Failed: a callback of the
    /// host's that failed, a file not written).</summary>
    public class VeskException : Exception, IVeskException
    {
        private readonly VeskResult result;
        private readonly byte[] cp1251;
        public VeskException(string message, VeskResult result, byte[] cp1251, Exception inner)
            : base(message, inner)
        {
            this.result = result;
            this.cp1251 = cp1251 ?? new byte[0];
        }
        public VeskResult Result { get { return result; } }
        public byte[] MessageCp1251 { get { return (byte[])cp1251.Clone(); } }
    }

    /// <summary>An exchange failed ("Невозможно остановить ТРК", "Can't Start" ...). When the
    /// host's own callback threw, InnerException is what it threw.</summary>
    public class VeskSerialException : IOException, IVeskException
    {
        private readonly byte[] cp1251;
        public VeskSerialException(string message, byte[] cp1251, Exception inner) : base(message, inner)
        {
            this.cp1251 = cp1251 ?? new byte[0];
        }
        public VeskResult Result { get { return VeskResult.Serial; } }
        public byte[] MessageCp1251 { get { return (byte[])cp1251.Clone(); } }
    }

    /// <summary>A channel, sub-channel or value out of range ("Range check error"); nothing was sent.</summary>
    public class VeskRangeException : ArgumentOutOfRangeException, IVeskException
    {
        private readonly byte[] cp1251;
        public VeskRangeException(string message, byte[] cp1251, Exception inner) : base(message, inner)
        {
            this.cp1251 = cp1251 ?? new byte[0];
        }
        public VeskResult Result { get { return VeskResult.Range; } }
        public byte[] MessageCp1251 { get { return (byte[])cp1251.Clone(); } }
    }

    /// <summary>A bad argument of the C interface (an unknown encoding, a line setup before the
    /// channel was attached ...); nothing was done.</summary>
    public class VeskArgumentException : ArgumentException, IVeskException
    {
        private readonly byte[] cp1251;
        public VeskArgumentException(string message, byte[] cp1251, Exception inner) : base(message, inner)
        {
            this.cp1251 = cp1251 ?? new byte[0];
        }
        public VeskResult Result { get { return VeskResult.Argument; } }
        public byte[] MessageCp1251 { get { return (byte[])cp1251.Clone(); } }
    }

    /// <summary>A table position without an operation ("Abstract Error").</summary>
    public class VeskAbstractException : NotImplementedException, IVeskException
    {
        private readonly byte[] cp1251;
        public VeskAbstractException(string message, byte[] cp1251, Exception inner) : base(message, inner)
        {
            this.cp1251 = cp1251 ?? new byte[0];
        }
        public VeskResult Result { get { return VeskResult.Abstract; } }
        public byte[] MessageCp1251 { get { return (byte[])cp1251.Clone(); } }
    }

    /// <summary>The driver's texts in the encodings of the C interface.</summary>
    public static class VeskText
    {
        private static readonly object registering = new object();
        private static Encoding cp1251;

        /// <summary>Windows-1251, the driver's own code page. On mono it needs the I18N
        /// assemblies (Debian: libmono-i18n4.0-all); on .NET Core and .NET 5 and later the
        /// code page provider of the framework, which this registers when it is there.</summary>
        public static Encoding Cp1251
        {
            get
            {
                lock (registering)
                {
                    if (cp1251 == null) cp1251 = LoadCp1251();
                    return cp1251;
                }
            }
        }

        private static Encoding LoadCp1251()
        {
            try
            {
                return Encoding.GetEncoding(1251);
            }
            catch (Exception first)
            {
                if (!(first is NotSupportedException || first is ArgumentException)) throw;
                Type provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                PropertyInfo instance = provider == null ? null : provider.GetProperty("Instance");
                MethodInfo register = typeof(Encoding).GetMethod("RegisterProvider");
                if (instance == null || register == null)
                    throw new NotSupportedException(
                        "Windows-1251 is not available: on mono install the I18N assemblies " +
                        "(libmono-i18n4.0-all), on .NET Core reference System.Text.Encoding.CodePages", first);
                register.Invoke(null, new object[] { instance.GetValue(null, null) });
                return Encoding.GetEncoding(1251);
            }
        }

        /// <summary>A text of a function in the form of vesk_last_error, as its bytes in the
        /// encoding asked for (empty when outcome is not Ok); a second call when the first
        /// buffer was too small.</summary>
        public static byte[] Read(VeskTextSource source, VeskEncoding encoding, out VeskResult outcome)
        {
            byte[] buffer = new byte[256];
            uint length;
            outcome = source(encoding, buffer, (uint)buffer.Length, out length);
            if (outcome == VeskResult.Buffer)
            {
                buffer = new byte[length + 1];
                outcome = source(encoding, buffer, (uint)buffer.Length, out length);
            }
            if (outcome != VeskResult.Ok) return new byte[0];
            byte[] text = new byte[length];
            Array.Copy(buffer, text, (int)length);
            return text;
        }
    }

    /// <summary>What a poll writes (32 bytes). The bytes it does not own keep their values.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 32)]
    public struct DispenserStatus
    {
        [FieldOffset(0)] public byte StatusCode;     // the host status code
        [FieldOffset(1)] public byte TrailerCode;
        [FieldOffset(14)] public byte StatusLowBits; // StatusCode & 7
        [FieldOffset(15)] public byte FullStatusFlag; // 1
        [FieldOffset(16)] public float ReportedLimit; // the preset the dispenser reports, litres
        [FieldOffset(20)] public byte ExtraFlag;     // 0
    }

    /// <summary>A volume in litres and its money (GetFilling, GetAveragedFilling).</summary>
    public struct Filling
    {
        public readonly double Volume;
        public readonly double Money;

        public Filling(double volume, double money)
        {
            Volume = volume;
            Money = money;
        }
    }

    /// <summary>The condensed record (16 bytes).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct ShortStatus
    {
        [FieldOffset(0)] public byte StatusCode;
        [FieldOffset(1)] public byte TrailerCode;
        [FieldOffset(14)] public byte StatusLowBits;
        [FieldOffset(15)] public byte FullStatusFlag; // 0
    }

    /// <summary>The C port callbacks (vesk_port): a host with a port in native code, such as the
    /// simulator's, makes a driver over them.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct Port
    {
        public IntPtr User;
        public IntPtr Exchange;
        public IntPtr LinkState;
        public IntPtr ErrorCode;
        public IntPtr ReplyState;
        public IntPtr ConfigureLine;
    }

    /// <summary>The host's port dispatcher. Override Exchange, and the other callbacks where
    /// the line needs them: only those overridden are handed to the driver; a missing one does
    /// what the host guide says (LinkState: always up; ErrorCode: the failing callback's answer;
    /// ReplyState: ignored; ConfigureLine: nothing to set up).
    ///
    /// An exception thrown by a callback never reaches the driver: it is caught at once and the
    /// callback answers -1, so the operation fails as after a failed exchange
    /// (VeskSerialException from Exchange or LinkState, VeskException from ErrorCode or
    /// ConfigureLine), with the callback's exception as its InnerException, and
    /// OnCallbackException is told.
    ///
    /// The callbacks run on the thread that called the driver, for different channels on several
    /// threads at once; on the finalizer thread when a driver was left to the garbage collector.
    /// They must call no Driver method but SetupLine.</summary>
    public abstract class Dispatcher
    {
        /// <summary>One exchange on channel: send request (1 to 7 bytes for a command, empty for
        /// a read); for a read, reply is a buffer of the most bytes allowed (empty for a
        /// command): place the reply at its start and set replyLength (0: no reply). Return 0
        /// for a good exchange, else the failure's code.</summary>
        public abstract int Exchange(byte channel, byte[] request, byte wait, byte[] reply, out int replyLength);

        /// <summary>The line's state after an exchange: 1 is up.</summary>
        public virtual byte LinkState(byte channel) { return 1; }

        /// <summary>The result of the exchange whose LinkState or ReplyState failed; never 0.</summary>
        public virtual int ErrorCode(byte channel) { return -1; }

        /// <summary>The driver's verdict on a reply: 1 accepted, 3 refused.</summary>
        public virtual void ReplyState(byte channel, byte state) { }

        /// <summary>Set the line up (kind 67, parameters 0x01001E00).</summary>
        public virtual void ConfigureLine(byte channel, int kind, int parameters) { }

        /// <summary>A callback threw (callback: "exchange", "link_state", "error_code",
        /// "reply_state" or "configure_line"); called on its thread. What this throws is dropped.</summary>
        protected virtual void OnCallbackException(string callback, Exception exception) { }

        internal void Failed(string callback, Exception exception)
        {
            try
            {
                OnCallbackException(callback, exception);
            }
            catch (Exception)
            {
            }
        }

        internal bool Overrides(string name, params Type[] parameters)
        {
            MethodInfo method = GetType().GetMethod(name, BindingFlags.Public | BindingFlags.Instance, null, parameters, null);
            return method != null && method.DeclaringType != typeof(Dispatcher);
        }
    }

    // The C callbacks over a Dispatcher. They are static delegates, alive for the whole process,
    // and find their bridge through the port's user pointer, a GC handle: so no native call
    // ever reaches a collected delegate, even when a driver is released by its finalizer after
    // the runtime has finalized the objects it held (mono finalizes delegates, which frees their
    // native entry points). The handle tracks the bridge while it awaits finalization, so a
    // release by the finalizer still reaches the dispatcher; after the release it is freed.
    internal sealed class PortBridge
    {
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int ExchangeProc(IntPtr user, byte ch, IntPtr buffer, byte sendLen, byte wait, byte replyMax,
                                          IntPtr replyLen);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int LinkStateProc(IntPtr user, byte ch, IntPtr state);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int ErrorCodeProc(IntPtr user, byte ch, IntPtr code);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int ReplyStateProc(IntPtr user, byte ch, byte state);
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        private delegate int ConfigureLineProc(IntPtr user, byte ch, int kind, int parameters);

        private static readonly ExchangeProc exchange = Exchange;
        private static readonly LinkStateProc linkState = LinkState;
        private static readonly ErrorCodeProc errorCode = ErrorCode;
        private static readonly ReplyStateProc replyState = ReplyState;
        private static readonly ConfigureLineProc configureLine = ConfigureLine;

        // What a callback answers when it threw, or when its bridge is gone.
        internal const int Raised = -1;

        // The exception a callback of this thread threw, for the operation that then fails.
        [ThreadStatic] private static Exception thrown;

        private readonly Dispatcher dispatcher;
        private readonly bool hasLinkState, hasErrorCode, hasReplyState, hasConfigureLine;

        internal PortBridge(Dispatcher dispatcher)
        {
            this.dispatcher = dispatcher;
            hasLinkState = dispatcher.Overrides("LinkState", typeof(byte));
            hasErrorCode = dispatcher.Overrides("ErrorCode", typeof(byte));
            hasReplyState = dispatcher.Overrides("ReplyState", typeof(byte), typeof(byte));
            hasConfigureLine = dispatcher.Overrides("ConfigureLine", typeof(byte), typeof(int), typeof(int));
        }

        internal Dispatcher Dispatcher { get { return dispatcher; } }

        // The callbacks, with user the handle that names this bridge (the caller frees it).
        internal Port Callbacks(out GCHandle self)
        {
            self = GCHandle.Alloc(this, GCHandleType.WeakTrackResurrection);
            Port port = new Port();
            port.User = GCHandle.ToIntPtr(self);
            port.Exchange = Marshal.GetFunctionPointerForDelegate(exchange);
            if (hasLinkState) port.LinkState = Marshal.GetFunctionPointerForDelegate(linkState);
            if (hasErrorCode) port.ErrorCode = Marshal.GetFunctionPointerForDelegate(errorCode);
            if (hasReplyState) port.ReplyState = Marshal.GetFunctionPointerForDelegate(replyState);
            if (hasConfigureLine) port.ConfigureLine = Marshal.GetFunctionPointerForDelegate(configureLine);
            return port;
        }

        // Before an operation: no callback has thrown yet. After it: what one threw, if any.
        internal static void Clear() { thrown = null; }
        internal static Exception Take()
        {
            Exception e = thrown;
            thrown = null;
            return e;
        }

        private static Dispatcher Of(IntPtr user)
        {
            PortBridge bridge = GCHandle.FromIntPtr(user).Target as PortBridge;
            return bridge == null ? null : bridge.dispatcher;
        }

        private static int Fail(Dispatcher dispatcher, string callback, Exception e)
        {
            thrown = e;
            if (dispatcher != null) dispatcher.Failed(callback, e);
            return Raised;
        }

        private static int Exchange(IntPtr user, byte ch, IntPtr buffer, byte sendLen, byte wait, byte replyMax, IntPtr replyLen)
        {
            Dispatcher dispatcher = null;
            try
            {
                dispatcher = Of(user);
                if (dispatcher == null) return Raised;
                byte[] request = new byte[sendLen];
                if (sendLen > 0) Marshal.Copy(buffer, request, 0, sendLen);
                byte[] reply = new byte[replyMax];
                int length;
                int result = dispatcher.Exchange(ch, request, wait, reply, out length);
                length = Math.Max(0, Math.Min(length, replyMax));
                if (length > 0) Marshal.Copy(reply, 0, buffer, length);
                Marshal.WriteByte(replyLen, (byte)length);
                return result;
            }
            catch (Exception e)
            {
                return Fail(dispatcher, "exchange", e);
            }
        }

        private static int LinkState(IntPtr user, byte ch, IntPtr state)
        {
            Dispatcher dispatcher = null;
            try
            {
                dispatcher = Of(user);
                if (dispatcher == null) return Raised;
                Marshal.WriteByte(state, dispatcher.LinkState(ch));
                return 0;
            }
            catch (Exception e)
            {
                return Fail(dispatcher, "link_state", e);
            }
        }

        private static int ErrorCode(IntPtr user, byte ch, IntPtr code)
        {
            Dispatcher dispatcher = null;
            try
            {
                dispatcher = Of(user);
                if (dispatcher == null) return Raised;
                Marshal.WriteInt32(code, dispatcher.ErrorCode(ch));
                return 0;
            }
            catch (Exception e)
            {
                return Fail(dispatcher, "error_code", e);
            }
        }

        private static int ReplyState(IntPtr user, byte ch, byte state)
        {
            Dispatcher dispatcher = null;
            try
            {
                dispatcher = Of(user);
                if (dispatcher == null) return Raised;
                dispatcher.ReplyState(ch, state);
                return 0;
            }
            catch (Exception e)
            {
                return Fail(dispatcher, "reply_state", e);
            }
        }

        private static int ConfigureLine(IntPtr user, byte ch, int kind, int parameters)
        {
            Dispatcher dispatcher = null;
            try
            {
                dispatcher = Of(user);
                if (dispatcher == null) return Raised;
                dispatcher.ConfigureLine(ch, kind, parameters);
                return 0;
            }
            catch (Exception e)
            {
                return Fail(dispatcher, "configure_line", e);
            }
        }
    }

    /// <summary>A native driver. Released once: by Dispose, or by the finalizer when the driver
    /// was left to the garbage collector. It keeps what the native driver calls (the bridge to
    /// the dispatcher, the native owner of a port's callbacks) until the release has returned.</summary>
    internal sealed class DriverHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        private PortBridge bridge;
        private GCHandle bridgeHandle;
        private SafeHandle owner;
        private bool ownerAdded;

        public DriverHandle() : base(true) { }

        // Called once vesk_create has made the driver.
        internal void Keep(PortBridge portBridge, GCHandle portBridgeHandle, SafeHandle portOwner)
        {
            bridge = portBridge;
            bridgeHandle = portBridgeHandle;
            if (portOwner == null) return;
            owner = portOwner;
            owner.DangerousAddRef(ref ownerAdded);
        }

        internal PortBridge Bridge { get { return bridge; } }

        protected override bool ReleaseHandle()
        {
            // The release sends mode 0 to channels 1 and 3 through the port.
            bool released = NativeMethods.vesk_release(handle) == VeskResult.Ok;
            if (bridgeHandle.IsAllocated) bridgeHandle.Free();
            if (ownerAdded) owner.DangerousRelease();
            return released;
        }
    }

    internal static class NativeMethods
    {
        private const string Library = "VESKC";
        private const CallingConvention Call = CallingConvention.Winapi;

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_create(ref Port port, IntPtr appWindow, out DriverHandle driver);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_release(IntPtr driver);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_version(out int major, out int minor, out int patch);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_last_error(VeskEncoding encoding, [Out] byte[] buffer, uint size, out uint length);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_setup_line(DriverHandle driver, byte ch);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_menu_click(IntPtr item);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_protocol_name(DriverHandle driver, VeskEncoding encoding, [Out] byte[] buffer,
                                                                 uint size, out uint length);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_set_link_state(DriverHandle driver, byte ch, byte state);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_link_state(DriverHandle driver, byte ch, out byte state);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_stop(DriverHandle driver, int ch, int sub, int unused);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_query_option(DriverHandle driver, int unused, out int answer);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_filling(DriverHandle driver, int ch, int unused, out double volume, out double money);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_read_totalizer(DriverHandle driver, int ch, int sub, int unused, out double total,
                                                              out double second, int unused6, int unused7);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_averaged_filling(DriverHandle driver, int ch, int unused, out double volume,
                                                                    out double money);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_status_word(DriverHandle driver, byte ch, byte sub, out ushort word);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_set_price(DriverHandle driver, int ch, int sub, int unused3, int unused4, int unused5,
                                                         double price);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_preset_volume(DriverHandle driver, int ch, int sub, int unused3, int unused4, double volume);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_preset_money(DriverHandle driver, int ch, int sub, int unused3, int unused4, double money);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_start(DriverHandle driver, int ch, int sub, int unused);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_attach_channel(DriverHandle driver, byte ch);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_set_setting(DriverHandle driver, int ch, int unused, int code, int value);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_start_ex(DriverHandle driver, int ch, int sub, int arg3, int unused);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_capability(DriverHandle driver, int kind, ref int value, out int known);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_short_status(DriverHandle driver, byte ch, byte sub, byte arg3, ref ShortStatus result);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_stop_ex(DriverHandle driver, int ch, int sub, int unused, int arg4);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_reset(DriverHandle driver, int ch, int sub, int unused, byte stopFirst);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_install_menu(DriverHandle driver, IntPtr root, IntPtr menu);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_restore_mode(DriverHandle driver, int ch, int unused);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_clear_mode(DriverHandle driver, int ch, int unused);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_status(DriverHandle driver, byte ch, byte sub, int unused, ref DispenserStatus result);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern VeskResult vesk_get_aux_reading(DriverHandle driver, byte ch, int unused2, int unused3, out double reading);
    }

    /// <summary>Result codes as exceptions.</summary>
    public static class VeskError
    {
        /// <summary>The exception of a result code with its message (UTF-8 text and the library's
        /// 1251 bytes); inner: what the host's callback threw, if it did.</summary>
        public static Exception Create(VeskResult result, string message, byte[] cp1251, Exception inner)
        {
            switch (result)
            {
                case VeskResult.Serial: return new VeskSerialException(message, cp1251, inner);
                case VeskResult.Range: return new VeskRangeException(message, cp1251, inner);
                case VeskResult.Argument: return new VeskArgumentException(message, cp1251, inner);
                case VeskResult.Abstract: return new VeskAbstractException(message, cp1251, inner);
                default: return new VeskException(message, result, cp1251, inner);
            }
        }

        /// <summary>This thread's last error of the driver: its text ("" after a success).</summary>
        public static string LastError()
        {
            VeskResult outcome;
            return Encoding.UTF8.GetString(VeskText.Read(NativeMethods.vesk_last_error, VeskEncoding.Utf8, out outcome));
        }

        /// <summary>Throws the exception of result (nothing for Ok) with the last error that
        /// source holds: vesk_last_error's for the driver, vesk_sim_last_error's for the simulator.</summary>
        public static void Check(VeskResult result, VeskTextSource source)
        {
            if (result == VeskResult.Ok) return;
            Exception inner = PortBridge.Take();
            VeskResult outcome;
            string message = Encoding.UTF8.GetString(VeskText.Read(source, VeskEncoding.Utf8, out outcome));
            byte[] cp1251 = VeskText.Read(source, VeskEncoding.Cp1251, out outcome);
            throw Create(result, message, cp1251, inner);
        }

        internal static void Check(VeskResult result)
        {
            Check(result, NativeMethods.vesk_last_error);
        }
    }

    /// <summary>One driver over a Dispatcher (or over a port of native callbacks, such as the
    /// simulator's). Dispose releases it, which sends mode 0 to channels 1 and 3 through the
    /// port; a driver left undisposed is released by its finalizer, on the finalizer thread.
    /// Methods throw the exceptions of VeskError. Calls on different channels may come from
    /// different threads at once; a disposed driver throws ObjectDisposedException.</summary>
    public sealed class Driver : IDisposable
    {
        private static readonly bool layoutChecked = CheckLayout();
        private readonly DriverHandle handle;

        /// <summary>A driver over the host's dispatcher. appWindow: the host's main window (an
        /// HWND) or IntPtr.Zero.</summary>
        public Driver(Dispatcher dispatcher, IntPtr appWindow = default(IntPtr))
        {
            if (dispatcher == null) throw new ArgumentNullException("dispatcher");
            PortBridge bridge = new PortBridge(dispatcher);
            GCHandle self;
            Port port = bridge.Callbacks(out self);
            try
            {
                handle = Create(port, bridge, self, null, appWindow);
            }
            catch
            {
                self.Free();
                throw;
            }
        }

        /// <summary>A driver over native port callbacks; portOwner (may be null) is the native
        /// object they belong to, kept until the driver is released.</summary>
        public Driver(Port port, SafeHandle portOwner, IntPtr appWindow = default(IntPtr))
        {
            handle = Create(port, null, default(GCHandle), portOwner, appWindow);
        }

        private static DriverHandle Create(Port port, PortBridge bridge, GCHandle bridgeHandle, SafeHandle portOwner,
                                           IntPtr appWindow)
        {
            if (!layoutChecked) throw new InvalidOperationException("the records' layout is not the C interface's");
            DriverHandle made;
            PortBridge.Clear();
            VeskResult result = NativeMethods.vesk_create(ref port, appWindow, out made);
            if (result == VeskResult.Ok) made.Keep(bridge, bridgeHandle, portOwner);
            VeskError.Check(result);
            return made;
        }

        private static bool CheckLayout()
        {
            return Marshal.SizeOf(typeof(DispenserStatus)) == 32 && Marshal.SizeOf(typeof(ShortStatus)) == 16 &&
                   Marshal.SizeOf(typeof(Port)) == 6 * IntPtr.Size &&
                   (int)Marshal.OffsetOf(typeof(DispenserStatus), "ReportedLimit") == 16 &&
                   (int)Marshal.OffsetOf(typeof(DispenserStatus), "ExtraFlag") == 20 &&
                   (int)Marshal.OffsetOf(typeof(ShortStatus), "FullStatusFlag") == 15;
        }

        /// <summary>The dispatcher given to the constructor (null over native callbacks).</summary>
        public Dispatcher Dispatcher { get { return handle.Bridge == null ? null : handle.Bridge.Dispatcher; } }

        /// <summary>Releases the driver (once; later calls do nothing).</summary>
        public void Dispose()
        {
            handle.Dispose();
        }

        private static void Check(VeskResult result)
        {
            VeskError.Check(result);
        }

        private DriverHandle H
        {
            get
            {
                PortBridge.Clear();
                return handle;
            }
        }

        // A uint8_t argument of the C function (a channel, a link state): one its type cannot
        // carry is out of range, as the driver says, and nothing is called.
        private static byte Byte(int value)
        {
            if (value < 0 || value > 255)
                throw new VeskRangeException(RangeMessage, Encoding.ASCII.GetBytes(RangeMessage), null);
            return (byte)value;
        }

        private const string RangeMessage = "Range check error";

        /// <summary>1: "v2.50#Протокол к VESK-01".</summary>
        public string ProtocolName
        {
            get
            {
                VeskResult outcome;
                DriverHandle h = H;
                byte[] text = VeskText.Read(
                    delegate(VeskEncoding e, byte[] b, uint s, out uint l) { return NativeMethods.vesk_get_protocol_name(h, e, b, s, out l); },
                    VeskEncoding.Utf8, out outcome);
                Check(outcome);
                return Encoding.UTF8.GetString(text);
            }
        }

        /// <summary>2: sets the channel's link state.</summary>
        public void SetLinkState(int channel, int state)
        {
            Check(NativeMethods.vesk_set_link_state(H, Byte(channel), Byte(state)));
        }

        /// <summary>3: the link state, as the port last reported it or as set.</summary>
        public byte GetLinkState(int channel)
        {
            byte state;
            Check(NativeMethods.vesk_get_link_state(H, Byte(channel), out state));
            return state;
        }

        /// <summary>4: stop, 90 ms.</summary>
        public void Stop(int channel, int sub = 0) { Check(NativeMethods.vesk_stop(H, channel, sub, 0)); }

        /// <summary>5: false.</summary>
        public bool QueryOption()
        {
            int answer;
            Check(NativeMethods.vesk_query_option(H, 0, out answer));
            return answer != 0;
        }

        /// <summary>6: the running volume (litres) and its money.</summary>
        public Filling GetFilling(int channel)
        {
            double volume, money;
            Check(NativeMethods.vesk_get_filling(H, channel, 0, out volume, out money));
            return new Filling(volume, money);
        }

        [Obsolete("GetFilling(channel) returns a Filling")]
        public void GetFilling(int channel, out double volume, out double money)
        {
            Filling filling = GetFilling(channel);
            volume = filling.Volume;
            money = filling.Money;
        }

        /// <summary>7: the counter, litres (reset, counter request, read, reset).</summary>
        public double ReadTotalizer(int channel, int sub = 0)
        {
            double total, second;
            Check(NativeMethods.vesk_read_totalizer(H, channel, sub, 0, out total, out second, 0, 0));
            return total;
        }

        /// <summary>9: the averaged volume, moved halfway to the running one, and its money.</summary>
        public Filling GetAveragedFilling(int channel)
        {
            double volume, money;
            Check(NativeMethods.vesk_get_averaged_filling(H, channel, 0, out volume, out money));
            return new Filling(volume, money);
        }

        [Obsolete("GetAveragedFilling(channel) returns a Filling")]
        public double GetAveragedFilling(int channel, out double money)
        {
            Filling filling = GetAveragedFilling(channel);
            money = filling.Money;
            return filling.Volume;
        }

        /// <summary>10: a poll: status code in the low byte, trailer code in the high byte.</summary>
        public ushort GetStatusWord(int channel, int sub = 0)
        {
            ushort word;
            Check(NativeMethods.vesk_get_status_word(H, Byte(channel), Byte(sub), out word));
            return word;
        }

        /// <summary>11: reset, price (0 to 99.99, whole hundredths), stop; 340 ms at least.</summary>
        public void SetPrice(int channel, double price, int sub = 0)
        {
            Check(NativeMethods.vesk_set_price(H, channel, sub, 0, 0, 0, price));
        }

        [Obsolete("SetPrice(channel, price, sub = 0): the sub-channel comes last")]
        public void SetPrice(int channel, int sub, double price) { SetPrice(channel, price, sub); }

        /// <summary>13: volume preset, 0 to 999.99 l; 100 ms.</summary>
        public void PresetVolume(int channel, double volume, int sub = 0)
        {
            Check(NativeMethods.vesk_preset_volume(H, channel, sub, 0, 0, volume));
        }

        [Obsolete("PresetVolume(channel, volume, sub = 0): the sub-channel comes last")]
        public void PresetVolume(int channel, int sub, double volume) { PresetVolume(channel, volume, sub); }

        /// <summary>14: money preset, 0 to 9999.99; 100 ms.</summary>
        public void PresetMoney(int channel, double money, int sub = 0)
        {
            Check(NativeMethods.vesk_preset_money(H, channel, sub, 0, 0, money));
        }

        [Obsolete("PresetMoney(channel, money, sub = 0): the sub-channel comes last")]
        public void PresetMoney(int channel, int sub, double money) { PresetMoney(channel, money, sub); }

        /// <summary>15: start.</summary>
        public void Start(int channel, int sub = 0) { Check(NativeMethods.vesk_start(H, channel, sub, 0)); }

        /// <summary>16: line setup, then (unless started) reset and the stored mode.</summary>
        public void AttachChannel(int channel) { Check(NativeMethods.vesk_attach_channel(H, Byte(channel))); }

        /// <summary>18: code 111 sends and stores the operating mode value; other codes do nothing.</summary>
        public void SetSetting(int channel, int code, int value) { Check(NativeMethods.vesk_set_setting(H, channel, 0, code, value)); }

        /// <summary>19: as Start.</summary>
        public void StartEx(int channel, int sub = 0, int arg3 = 0)
        {
            Check(NativeMethods.vesk_start_ex(H, channel, sub, arg3, 0));
        }

        /// <summary>20: the capability's value; false for a kind the driver does not know
        /// (value then 0).</summary>
        public bool TryGetCapability(int kind, out int value)
        {
            int known;
            value = 0;
            Check(NativeMethods.vesk_get_capability(H, kind, ref value, out known));
            return known != 0;
        }

        [Obsolete("TryGetCapability(kind, out value)")]
        public bool GetCapability(int kind, ref int value)
        {
            int known;
            Check(NativeMethods.vesk_get_capability(H, kind, ref value, out known));
            return known != 0;
        }

        /// <summary>21: a poll into the condensed record.</summary>
        public ShortStatus GetShortStatus(int channel, int sub = 0, int arg3 = 0)
        {
            ShortStatus status = new ShortStatus();
            Check(NativeMethods.vesk_get_short_status(H, Byte(channel), Byte(sub), Byte(arg3), ref status));
            return status;
        }

        [Obsolete("GetShortStatus(channel, sub = 0, arg3 = 0) returns the record")]
        public void GetShortStatus(byte channel, byte sub, ref ShortStatus status, byte arg3 = 0)
        {
            Check(NativeMethods.vesk_get_short_status(H, channel, sub, arg3, ref status));
        }

        /// <summary>22: as Stop(channel, sub), arg4 &amp; 0xFF passed on.</summary>
        public void StopEx(int channel, int sub = 0, int arg4 = 0)
        {
            Check(NativeMethods.vesk_stop_ex(H, channel, sub, 0, arg4));
        }

        /// <summary>23: [stop,] reset, 100 ms.</summary>
        public void Reset(int channel, int sub = 0, bool stopFirst = false)
        {
            Check(NativeMethods.vesk_reset(H, channel, sub, 0, (byte)(stopFirst ? 1 : 0)));
        }

        /// <summary>24: the programming item under the menu entry "&amp;ТРК": menu points to a
        /// vesk_menu of native callbacks (the host guide, "The menu").</summary>
        public void InstallMenu(IntPtr root, IntPtr menu) { Check(NativeMethods.vesk_install_menu(H, root, menu)); }

        /// <summary>25: resends the stored mode; failures on the line are dropped.</summary>
        public void RestoreMode(int channel) { Check(NativeMethods.vesk_restore_mode(H, channel, 0)); }

        /// <summary>26: sends mode 0; failures on the line are dropped.</summary>
        public void ClearMode(int channel) { Check(NativeMethods.vesk_clear_mode(H, channel, 0)); }

        /// <summary>27: a poll into the full record.</summary>
        public DispenserStatus GetStatus(int channel, int sub = 0)
        {
            DispenserStatus status = new DispenserStatus();
            Check(NativeMethods.vesk_get_status(H, Byte(channel), Byte(sub), 0, ref status));
            return status;
        }

        [Obsolete("GetStatus(channel, sub = 0) returns the record")]
        public void GetStatus(byte channel, byte sub, ref DispenserStatus status)
        {
            Check(NativeMethods.vesk_get_status(H, channel, sub, 0, ref status));
        }

        /// <summary>29: the last auxiliary reading, -1.0 until one arrives.</summary>
        public double GetAuxReading(int channel)
        {
            double reading;
            Check(NativeMethods.vesk_get_aux_reading(H, Byte(channel), 0, 0, out reading));
            return reading;
        }

        /// <summary>Runs the line setup that the driver installed for the channel (after
        /// AttachChannel); may be called from inside the dispatcher's Exchange.</summary>
        public void SetupLine(int channel) { Check(NativeMethods.vesk_setup_line(handle, Byte(channel))); }

        /// <summary>The operator chose the driver's menu item: the programming dialog, modal.</summary>
        public static void MenuClick(IntPtr item) { Check(NativeMethods.vesk_menu_click(item)); }

        /// <summary>The library's version.</summary>
        public static Version Version
        {
            get
            {
                int major, minor, patch;
                Check(NativeMethods.vesk_version(out major, out minor, out patch));
                return new Version(major, minor, patch);
            }
        }

        /// <summary>The native handle, for a native function of the host's (vesk_setup_line from
        /// native code ...); valid until Dispose.</summary>
        public SafeHandle Handle { get { return handle; } }
    }
}
