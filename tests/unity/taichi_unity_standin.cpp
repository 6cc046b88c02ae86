// A stand-in for the engine side of taichi_unity, for the plugin's tests: every queued task runs
// exactly once, later, in queue order, on a thread of its own, as the engine's render thread runs
// them. Tests can hold the queue, release it and wait until it is drained.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

using Task = std::pair<void*, void (*)(void*)>;

class TaskQueue {
 public:
  ~TaskQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      held_ = false;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void Enqueue(void* user_data, void (*task)(void*)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    tasks_.emplace_back(user_data, task);
    changed_.notify_all();
  }

  void Hold(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }

  void Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
  }

  int64_t TasksRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_run_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || (!held_ && !tasks_.empty()); });
      if (tasks_.empty()) return;  // stopping, nothing left
      const Task task = tasks_.front();
      tasks_.pop_front();
      running_ = true;
      lock.unlock();
      task.second(task.first);
      lock.lock();
      running_ = false;
      ++tasks_run_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::thread worker_;
  bool held_ = false;
  bool running_ = false;
  bool stopping_ = false;
  int64_t tasks_run_ = 0;
};

TaskQueue& Queue() {
  static TaskQueue queue;
  return queue;
}

}  // namespace

STANDIN_API void tix_enqueue_task_async_unity(void* user_data, void (*task)(void*)) {
  Queue().Enqueue(user_data, task);
}

/// While held, queued tasks wait; releasing lets the thread run them in order.
STANDIN_API void tix_standin_hold(int held) { Queue().Hold(held != 0); }

/// Blocks until every queued task has run (call it with the queue released).
STANDIN_API void tix_standin_drain(void) { Queue().Drain(); }

/// Number of tasks run so far.
STANDIN_API int64_t tix_standin_tasks_run(void) { return Queue().TasksRun(); }
