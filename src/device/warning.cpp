#include "device/warning.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace plumo {

namespace {

std::mutex& HookMutex() {
  static std::mutex* mutex = new std::mutex();  // outlives every static object at exit
  return *mutex;
}

std::shared_ptr<const MessageHook>& HookSlot() {
  static auto* hook = new std::shared_ptr<const MessageHook>();
  return *hook;
}

// The hook is copied out under the lock and called outside it, so that it may itself call into
// the library (and warn) without a deadlock.
std::shared_ptr<const MessageHook> CurrentHook() {
  std::lock_guard<std::mutex> lock(HookMutex());
  return HookSlot();
}

void Deliver(MessageSeverity severity, const std::string& line, bool red) {
  if (const std::shared_ptr<const MessageHook> hook = CurrentHook()) {
    (*hook)(severity, line);
    return;
  }
  if (red) {
    std::printf("\x1b[31m%s\x1b[0m\n", line.c_str());
  } else {
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

void SetMessageHook(MessageHook hook) {
  std::shared_ptr<const MessageHook> next;
  if (hook) next = std::make_shared<const MessageHook>(std::move(hook));
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(next);
}

void PrintWarning(const std::string& text, MessageSeverity severity) {
  Deliver(severity, "Warning: " + text, true);
}

void PrintFeatureWarning(const std::string& text) { Deliver(MessageSeverity::Warning, text, true); }

void PrintPlainWarning(const std::string& text) { Deliver(MessageSeverity::Warning, text, false); }

}  // namespace plumo
