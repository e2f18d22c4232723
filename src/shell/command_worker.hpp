#pragma once
// One worker thread that runs the page's own commands one at a time, in arrival order, so the
// main loop keeps painting during a long import or fetch.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dizor::shell {

class CommandWorker {
  public:
    CommandWorker();
    ~CommandWorker(); // finishes the queued jobs, then joins
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void submit(std::function<void()> job);

  private:
    void loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace dizor::shell
