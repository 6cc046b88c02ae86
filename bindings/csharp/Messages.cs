// The library's messages, routed to the game instead of standard output.
using System;
using System.Runtime.InteropServices;

namespace Plumo
{
    /// <summary>Severity of a message.</summary>
    public enum MessageSeverity : int
    {
        Info = 0,
        /// <summary>A request refused or adjusted.</summary>
        Warning = 1,
        /// <summary>A world cannot work.</summary>
        Error = 2,
    }

    /// <summary>Receives one message: its severity, its text (one line, no colour codes, no
    /// "Warning: " prefix, which the severity tells; valid during the call only) and the user data
    /// given with the callback.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void MessageCallback(int severity, IntPtr text, IntPtr userData);

    public static class Messages
    {
        private static volatile Action<MessageSeverity, string> handler;
        private static readonly MessageCallback Forward = ForwardMessage;

        /// <summary>Every message of the library, from any world, goes to handler instead of
        /// standard output; null restores the output. Process-wide. The handler runs on the thread
        /// that caused the message (the render thread for the engine bridge's steps), so it must be
        /// safe to call from there; an exception it throws is dropped.</summary>
        public static void SetHandler(Action<MessageSeverity, string> messageHandler)
        {
            handler = messageHandler;
            PlumoNative.pm_set_message_callback(messageHandler == null ? null : Forward, IntPtr.Zero);
        }

        [MonoPInvokeCallback(typeof(MessageCallback))]
        private static void ForwardMessage(int severity, IntPtr text, IntPtr userData)
        {
            var current = handler;
            if (current == null) return;
            try
            {
                current((MessageSeverity)severity, Marshal.PtrToStringAnsi(text) ?? "");
            }
            catch (Exception)
            {
                // Never across the native frames.
            }
        }
    }
}
