#include "device/warning.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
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

// A hook gets the severity beside the text, so the text leaves out the prefix that names it on
// standard output (a game printing both would say "Warning: Warning:").
void Deliver(MessageSeverity severity, const char* prefix, const std::string& message, bool red) {
  const std::string text = InCallerNames(message);
  if (const std::shared_ptr<const MessageHook> hook = CurrentHook()) {
    (*hook)(severity, text);
    return;
  }
  if (red) {
    std::printf("\x1b[31m%s%s\x1b[0m\n", prefix, text.c_str());
  } else {
    std::printf("%s%s\n", prefix, text.c_str());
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

void PrintPlainWarning(const std::string& text) {
  Deliver(MessageSeverity::Warning, "", text, false);
}

}  // namespace plumo
