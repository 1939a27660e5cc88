#include "framework/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "framework/console.hpp"

namespace hs {

namespace {

// Temporary files on disk, as plain C strings the signal handler can unlink. A slot holds
// a name from strdup, or null.
constexpr int kSlots = 1024;
std::atomic<char*> g_slots[kSlots];
std::atomic<int> g_live{0};

int remember_temp(const std::string& temp) {
  char* copy = ::strdup(temp.c_str());
  if (!copy) return -1;
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_slots[i].compare_exchange_strong(expected, copy)) {
      ++g_live;
      return i;
    }
  }
  std::free(copy);  // the table is full: the file is still removed on every path but a signal
  return -1;
}

void forget_temp(int slot) {
  if (slot < 0) return;
  if (char* name = g_slots[slot].exchange(nullptr)) {
    std::free(name);
    --g_live;
  }
}

struct sigaction g_previous[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Removes every temporary file, then lets the signal do what it did before.
extern "C" void remove_temporaries_on_signal(int sig) {
  for (auto& slot : g_slots)
    if (char* name = slot.load()) ::unlink(name);
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  ::raise(sig);
}

void install_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      struct sigaction current{};
      ::sigaction(kSignals[i], nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;  // a run started with nohup keeps ignoring it
      struct sigaction sa{};
      sa.sa_handler = remove_temporaries_on_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESETHAND;
      ::sigaction(kSignals[i], &sa, &g_previous[i]);
    }
  });
}

// Opens a new file beside path under a name nobody can guess; O_EXCL and O_NOFOLLOW make the
// creation fail rather than follow a file or link someone planted there.
std::FILE* create_temporary(const std::string& path, std::string& temp) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = random();
    std::string suffix(16, '0');
    for (char& c : suffix) c = kHex[r & 15], r >>= 4;
    temp = path + "." + suffix + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::FILE* f = ::fdopen(fd, "wb");
      if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
      }
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

DeferredCommits* g_scope = nullptr;  // the innermost run's commits

}  // namespace

std::size_t live_temporary_files() { return static_cast<std::size_t>(g_live.load()); }

AtomicFile::AtomicFile(const std::string& path, std::string what, std::size_t buffer)
    : path_(path), what_(std::move(what)) {
  install_signal_handlers();
  f_ = create_temporary(path_, temp_);
  if (!f_) run_time_error("cannot create " + what_ + " '" + path_ + "'");
  if (buffer > 0) {
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer);
    std::setvbuf(f_, buffer_.get(), _IOFBF, buffer);
  }
  slot_ = remember_temp(temp_);
}

AtomicFile::~AtomicFile() {
  if (f_) {
    std::fclose(f_);
    ::unlink(temp_.c_str());
    forget_temp(slot_);
  }
}

void AtomicFile::write(const void* data, std::size_t bytes) {
  if (!f_ || std::fwrite(data, 1, bytes, f_) != bytes) run_time_error("cannot write " + what_ + " '" + path_ + "'");
}

void AtomicFile::complete() {
  if (!f_) run_time_error("cannot write " + what_ + " '" + path_ + "'");
  bool ok = std::fflush(f_) == 0;
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  if (!ok) {
    ::unlink(temp_.c_str());
    forget_temp(slot_);
    run_time_error("cannot write " + what_ + " '" + path_ + "'");
  }
}

void AtomicFile::commit() {
  if (!g_scope) return commit_now();
  complete();
  g_scope->pending_.push_back({temp_, path_, what_, slot_});
}

void AtomicFile::commit_now() {
  complete();
  bool renamed = std::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!renamed) ::unlink(temp_.c_str());
  forget_temp(slot_);
  if (!renamed) run_time_error("cannot write " + what_ + " '" + path_ + "'");
}

DeferredCommits::DeferredCommits() : outer_(g_scope) { g_scope = this; }

DeferredCommits::~DeferredCommits() {
  for (const Pending& p : pending_) {
    ::unlink(p.temp.c_str());
    forget_temp(p.slot);
  }
  g_scope = outer_;
}

void DeferredCommits::commit_all() {
  std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  std::string failed;
  for (const Pending& p : pending) {
    if (failed.empty() && std::rename(p.temp.c_str(), p.path.c_str()) != 0) failed = "cannot write " + p.what + " '" + p.path + "'";
    if (!failed.empty()) ::unlink(p.temp.c_str());
    forget_temp(p.slot);
  }
  if (!failed.empty()) run_time_error(failed);
}

}  // namespace hs
