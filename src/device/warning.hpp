#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "plumo/messages.hpp"

namespace plumo {

/// While it lives, the messages of this thread say the game's name for a call where they would name
/// the library's (whole words only): a C function that calls `World::ApplyLinearImpulseById` makes
/// its warnings say "pm_apply_linear_impulse". Scopes nest; the innermost names win.
class CallerNames {
 public:
  using Rename = std::pair<const char*, const char*>;  ///< library's name, caller's name
  CallerNames(std::initializer_list<Rename> renames);
  ~CallerNames();
  CallerNames(const CallerNames&) = delete;
  CallerNames& operator=(const CallerNames&) = delete;

 private:
  size_t count_;
};

/// A number for a message, to three significant digits ("%.3g").
std::string ShortNumber(double value);

/// Prints "Warning: " and `text` as one line on standard output in red, and flushes it; with a
/// message hook set, the hook receives the line instead.
void PrintWarning(const std::string& text, MessageSeverity severity = MessageSeverity::Warning);

/// Prints `text` the same way, without the prefix: the notices that an operation needs a feature
/// switch ("... won't be working when ... is disabled!") are worded without it.
void PrintFeatureWarning(const std::string& text);

/// Prints `text` as a plain line (no colour) and flushes it, or hands it to the hook as a warning:
/// the capacity notices ("Too many particles!").
void PrintPlainWarning(const std::string& text);

/// While one lives on a thread, the messages raised on that thread wait, and when the last one
/// goes they reach the hook in order. A world holds its messages while it is in the middle of a
/// change (a step, an add pass, a restore), so that a hook that calls into the library finds every
/// world between two calls, never halfway through one.
class MessageHold {
 public:
  MessageHold();
  ~MessageHold();
  MessageHold(const MessageHold&) = delete;
  MessageHold& operator=(const MessageHold&) = delete;
};

}  // namespace plumo
