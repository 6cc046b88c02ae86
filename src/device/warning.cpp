#include "device/warning.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

std::vector<CallerNames::Rename>& Renames() {
  thread_local std::vector<CallerNames::Rename> renames;
  return renames;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces every whole-word `from` in `text` (a name ending in a word character must not run on
// into one, nor start inside one).
void ReplaceName(std::string& text, const char* from, const char* to) {
  const size_t length = std::strlen(from);
  if (length == 0) return;
  const bool word_end = IsNameCharacter(from[length - 1]);
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    const bool starts = at == 0 || !IsNameCharacter(text[at - 1]);
    const bool ends =
        !word_end || at + length == text.size() || !IsNameCharacter(text[at + length]);
    if (starts && ends) {
      text.replace(at, length, to);
      at += std::strlen(to);
    } else {
      at += length;
    }
  }
}

std::string InCallerNames(std::string text) {
  const std::vector<CallerNames::Rename>& renames = Renames();
  for (auto it = renames.rbegin(); it != renames.rend(); ++it)
    ReplaceName(text, it->first, it->second);
  return text;
}

void Print(const std::string& line, bool red) {
  if (red) {
    std::printf("\x1b[31m%s\x1b[0m\n", line.c_str());
  } else {
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

// A hook gets the severity beside the text, so the text leaves out the prefix that names it on
// standard output (a game printing both would say "Warning: Warning:").
struct Message {
  MessageSeverity severity;
  std::string prefix;  ///< printed before the text on standard output only
  std::string text;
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
        (*hook)(message.severity, message.text);
        delivered = true;
      } catch (...) {
      }
    }
    if (!delivered) Print(message.prefix + message.text, message.red);
  }
  --holds;
}

// The caller's names are put in as the message is raised, inside the caller's scope.
void Deliver(MessageSeverity severity, const char* prefix, const std::string& message, bool red) {
  std::string text = InCallerNames(message);
  if (!CurrentHook()) {
    Print(prefix + text, red);
    return;
  }
  waiting.push_back({severity, prefix, std::move(text), red});
  if (holds == 0) Drain();
}

}  // namespace

void SetMessageHook(MessageHook hook) {
  std::shared_ptr<const MessageHook> next;
  if (hook) next = std::make_shared<const MessageHook>(std::move(hook));
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(next);
}

CallerNames::CallerNames(std::initializer_list<Rename> renames) : count_(renames.size()) {
  Renames().insert(Renames().end(), renames.begin(), renames.end());
}

CallerNames::~CallerNames() { Renames().resize(Renames().size() - count_); }

std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

void PrintWarning(const std::string& text, MessageSeverity severity) {
  Deliver(severity, "Warning: ", text, true);
}

void PrintFeatureWarning(const std::string& text) {
  Deliver(MessageSeverity::Warning, "", text, true);
}

void PrintPlainWarning(const std::string& text) { Deliver(MessageSeverity::Warning, "", text, false); }

MessageHold::MessageHold() { ++holds; }

MessageHold::~MessageHold() {
  if (--holds == 0 && !waiting.empty()) Drain();
}

}  // namespace plumo
