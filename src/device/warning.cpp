#include "device/warning.hpp"

#include <cstdio>
#include <deque>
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

void Print(const std::string& line, bool red) {
  if (red) {
    std::printf("\x1b[31m%s\x1b[0m\n", line.c_str());
  } else {
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

struct Message {
  MessageSeverity severity;
  std::string line;
  bool red;
};

// Per thread: the messages waiting for the hook, and how many holds (or running hooks) keep them
// waiting. A hook is never re-entered: what its own calls raise waits until it returns.
thread_local std::deque<Message> waiting;
thread_local int holds = 0;

// Hands the waiting messages to the hook, one at a time and in order. A hook that throws has the
// message printed instead; the exception goes no further.
void Drain() {
  ++holds;
  while (!waiting.empty()) {
    Message message = std::move(waiting.front());
    waiting.pop_front();
    const std::shared_ptr<const MessageHook> hook = CurrentHook();
    bool delivered = false;
    if (hook) {
      try {
        (*hook)(message.severity, message.line);
        delivered = true;
      } catch (...) {
      }
    }
    if (!delivered) Print(message.line, message.red);
  }
  --holds;
}

void Deliver(MessageSeverity severity, const std::string& line, bool red) {
  if (!CurrentHook()) {
    Print(line, red);
    return;
  }
  waiting.push_back({severity, line, red});
  if (holds == 0) Drain();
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

MessageHold::MessageHold() { ++holds; }

MessageHold::~MessageHold() {
  if (--holds == 0 && !waiting.empty()) Drain();
}

}  // namespace plumo
