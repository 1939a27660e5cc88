// For tests of the readers of FIFOs. FifoFeeder: a FIFO in a test's own folder, fed by a thread
// with a head and then a filler repeated without end, as a device or a huge file would feed a
// reader. The feeding stops when the reader closes its end (the write fails), or after `cap`
// bytes: far more than any reader may take, so that a reader that takes everything ends its
// test with a failure instead of hanging it. FifoWatchdog: lets an open that waits for a writer
// return after a while, so that a test whose step waits there fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace hs::testing {

inline constexpr std::uint64_t kFeederCap = std::uint64_t(16) << 20;

class FifoFeeder {
 public:
  FifoFeeder(std::string path, std::string head, std::string filler, std::uint64_t cap = kFeederCap)
      : path_(std::move(path)), head_(std::move(head)), filler_(std::move(filler)), cap_(cap) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path_);
    thread_ = std::thread([this] { feed(); });
  }
  ~FifoFeeder() { finish(); }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

  // Call when the reader is done with the FIFO: waits for the feeding to end and gives the bytes
  // the FIFO took. They are at most what the reader read and what the pipe held when it closed.
  std::uint64_t finish() {
    if (thread_.joinable()) {
      stop_ = true;
      // The reader never opened the FIFO: a passing reader lets the feeder's open return. The
      // feeder may not be in its open yet, so readers pass until that open has returned.
      while (!opened_) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      thread_.join();
    }
    return written_;
  }
  bool reached_cap() { return finish() >= cap_; }
  const std::string& path() const { return path_; }

 private:
  void feed() {
    // A write to a FIFO whose reader has gone fails with EPIPE instead of ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    opened_ = true;
    if (fd < 0) return;
    if (write_all(fd, head_))
      while (!stop_ && written_ < cap_ && write_all(fd, filler_)) {
      }
    ::close(fd);
  }
  bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size() && written_ < cap_) {
      const std::size_t want = std::min<std::uint64_t>(text.size() - done, cap_ - written_);
      const ssize_t n = ::write(fd, text.data() + done, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    return done == text.size();
  }

  std::string path_, head_, filler_;
  std::uint64_t cap_;
  std::atomic<bool> stop_{false}, opened_{false};
  std::atomic<std::uint64_t> written_{0};
  std::thread thread_;
};

// Guards a step of a test that must never wait at the open of a FIFO: once `delay` has passed,
// and until the step is over, a writer passes now and then (opens the FIFO and closes it
// again), so that an open waiting for one returns and the test goes on to fail instead of
// hanging until it is killed.
//
//   FifoWatchdog watchdog(fifo);
//   ... the step ...
//   EXPECT_FALSE(watchdog.waited()) << "the step waited at the FIFO's open";
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string path, std::chrono::seconds delay = std::chrono::seconds(60))
      : path_(std::move(path)), thread_([this, delay] { watch(delay); }) {}
  ~FifoWatchdog() { waited(); }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Ends the watch: true when a writer had to pass, that is when the step was still going on
  // after the delay.
  bool waited() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return waited_;
  }

 private:
  void watch(std::chrono::seconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, delay, [this] { return done_; })) return;
    waited_ = true;
    // Without a reader the open fails at once (ENXIO) and is tried again.
    do {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    } while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }));
  }

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> waited_{false};
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace hs::testing
