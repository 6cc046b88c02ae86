#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plumo/export.h"

namespace plumo {

/// How much a message of the library matters to the game.
enum class MessageSeverity : int32_t {
  Info = 0,     ///< nothing went wrong
  Warning = 1,  ///< a request was refused or adjusted; the world goes on
  Error = 2,    ///< a world cannot work (its device resources could not be created)
};

/// Receives each message as one line of text, without colour codes or line end, and without the
/// "Warning: " that starts a warning's line on standard output (the severity tells it).
using MessageHook = std::function<void(MessageSeverity severity, const std::string& text)>;

/// Routes every message of the library, from any world, to `hook` instead of standard output; an
/// empty hook restores the output (warnings as red lines, a few notices plain). Process-wide; the
/// hook is called on the thread that caused the message.
///
/// The hook may call any library function, including one that destroys the world the message is
/// about. A world holds the messages it raises in the middle of a call (a step, an add pass, a
/// restore) and hands them to the hook, in order, when that call is done, so the hook always finds
/// every world between two calls. A message raised while the hook runs (by the calls it makes)
/// waits until it returns: the hook is never re-entered.
///
/// If the hook throws, the library catches the exception where it called the hook, prints that
/// message to standard output instead, and goes on with the next: the exception never leaves the
/// library and changes no world (bodies waiting to be added stay waiting, and are added).
PLUMO_API void SetMessageHook(MessageHook hook);

}  // namespace plumo
