#include "framework/atomic_file.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <tuple>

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

// ---- signals ---------------------------------------------------------------------------------
// SIGPIPE is among them because a FIFO output whose reader goes away ends the run with it.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalCount = 4;
struct sigaction g_previous[kSignalCount];

// What a signal does now. Idle: remove the temporary files and end as the signal would have
// before. Renaming: a commit is renaming its files into place; the signal waits until the
// last rename is done, so the run's outputs are all new or all old. Ending: a handler is
// removing the temporary files. The state is one word so that a handler on any thread of the
// process sees the same thing.
enum : int { kIdle, kRenaming, kEnding };
std::atomic<int> g_state{kIdle};
std::atomic<int> g_held{0};  // the first signal that came during the renames

extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  int state = kIdle;
  if (g_state.compare_exchange_strong(state, kEnding)) {
    for (auto& slot : g_slots)
      if (char* name = slot.load()) ::unlink(name);
    for (int i = 0; i < kSignalCount; ++i)
      if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    ::raise(sig);  // delivered with the earlier action when this handler returns
    g_state.store(kIdle);
  } else if (state == kRenaming) {
    int none = 0;
    g_held.compare_exchange_strong(none, sig);
  }
  errno = saved_errno;
}

void install_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;  // a held signal returns to the interrupted call
    for (int i = 0; i < kSignalCount; ++i) {
      struct sigaction current{};
      ::sigaction(kSignals[i], nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;  // a run started with nohup keeps ignoring it
      ::sigaction(kSignals[i], &sa, &g_previous[i]);
    }
  });
}

// Signals are held back while an object lives; the first one that came is raised at its end.
class HeldSignals {
 public:
  HeldSignals() {
    int state = kIdle;
    // Ending: another thread's handler is ending the process (or, with an earlier handler of
    // the program's own, about to let it go on).
    while (!g_state.compare_exchange_weak(state, kRenaming)) {
      state = kIdle;
      ::sched_yield();
    }
  }
  ~HeldSignals() {
    g_state.store(kIdle);
    if (int sig = g_held.exchange(0)) ::raise(sig);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// ---- the kinds of target -----------------------------------------------------------------------

// The kind of something that is neither a regular file nor a link; null for those and for
// nothing at all.
const char* other_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return nullptr;
}

bool is_fifo_or_device(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// ---- temporary files ---------------------------------------------------------------------------

std::uint64_t random_bits() {
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, 0) == static_cast<ssize_t>(sizeof r)) return r;
  static thread_local std::mt19937_64 fallback{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  return fallback();
}

// Opens a new file beside path under a name nobody can guess (its form: the header); O_EXCL
// and O_NOFOLLOW make the creation fail rather than follow a file or link someone planted
// there. On failure errno says why.
std::FILE* create_temporary(const std::string& path, std::string& temp) {
  constexpr std::size_t kMark = 21;  // ".", 16 hex digits, ".tmp"
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = start == 0 ? std::string(".") : path.substr(0, start);
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t length = path.size() - start;
  if (length > name_max) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::size_t keep = length;
  if (length + kMark > name_max) {
    keep = length > kMark ? length - kMark : 0;
    while (keep > 0 && (static_cast<unsigned char>(path[start + keep]) & 0xC0) == 0x80) --keep;  // inside a UTF-8 character
  }
  const std::string stem = path.substr(0, start + keep);
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = random_bits();
    std::string suffix(16, '0');
    for (char& c : suffix) c = kHex[r & 15], r >>= 4;
    temp = stem + "." + suffix + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::FILE* f = ::fdopen(fd, "wb");
      if (!f) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
      }
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// A FIFO or a character device is written straight into: the data goes where the user sent
// it. Opening a FIFO waits for its reader, as any writer does. Null when path is not (or no
// longer) one; the target then gets a temporary file.
std::FILE* open_fifo_or_device(const std::string& path, const std::string& what) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !is_fifo_or_device(st.st_mode)) return nullptr;
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) run_time_error("cannot write " + what + " '" + path + "': " + std::strerror(errno));
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) == 0 && is_fifo_or_device(st.st_mode)) f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);  // replaced by something else since: nothing was written to it
  return f;
}

// ---- locks on the folders of a commit ------------------------------------------------------

CommitHooks g_hooks;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An advisory lock on each folder a commit renames into, held while it lives: another run's
// renames into those folders wait, so two runs writing the same outputs never leave a mixed
// set. The folder itself is locked (no lock file to leave behind or to be planted), in the
// order of device and inode numbers that every run shares, so two runs never wait for each
// other. A folder that cannot be locked (a file system without locks) is renamed into
// without one.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<DeferredCommits::Pending>& pending) {
    struct Folder {
      dev_t dev;
      ino_t ino;
      int fd;
    };
    std::vector<Folder> folders;
    for (const DeferredCommits::Pending& p : pending) {
      int fd = ::open(folder_of(p.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      bool known = ::fstat(fd, &st) != 0 ||
                   std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.dev == st.st_dev && f.ino == st.st_ino; });
      if (known) {
        ::close(fd);
        continue;
      }
      folders.push_back({st.st_dev, st.st_ino, fd});
    }
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino); });
    for (const Folder& f : folders) fds_.push_back(f.fd);
    for (int fd : fds_) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) continue;
      if (g_hooks.before_wait) g_hooks.before_wait();
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLocks() {
    for (int fd : fds_) ::close(fd);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

DeferredCommits* g_scope = nullptr;  // the innermost run's commits

}  // namespace

const char* refused_output_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && is_fifo_or_device(st.st_mode)) return nullptr;
  return other_kind(path);
}

std::size_t live_temporary_files() { return static_cast<std::size_t>(g_live.load()); }

void set_commit_hooks(CommitHooks hooks) { g_hooks = std::move(hooks); }

AtomicFile::AtomicFile(const std::string& path, std::string what, std::size_t buffer)
    : path_(path), what_(std::move(what)) {
  install_signal_handlers();
  if (const char* kind = refused_output_kind(path_)) run_time_error("cannot create " + what_ + " '" + path_ + "': it is " + kind);
  if (buffer > 0) buffer_ = std::make_unique_for_overwrite<char[]>(buffer);
  f_ = open_fifo_or_device(path_, what_);
  if (!f_) {
    f_ = create_temporary(path_, temp_);
    if (!f_) run_time_error("cannot create " + what_ + " '" + path_ + "': " + std::strerror(errno));
    slot_ = remember_temp(temp_);
  }
  if (buffer_) std::setvbuf(f_, buffer_.get(), _IOFBF, buffer);
}

AtomicFile::~AtomicFile() {
  if (f_) {
    std::fclose(f_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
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
    if (!temp_.empty()) ::unlink(temp_.c_str());
    forget_temp(slot_);
    run_time_error("cannot write " + what_ + " '" + path_ + "'");
  }
}

void AtomicFile::commit() {
  if (temp_.empty()) return complete();  // written straight into a FIFO or a device
  if (!g_scope) return commit_now();
  complete();
  g_scope->pending_.push_back({temp_, path_, what_, slot_});
}

void AtomicFile::commit_now() {
  complete();
  if (temp_.empty()) return;
  std::string failed;
  if (const char* kind = other_kind(path_))
    failed = "cannot write " + what_ + " '" + path_ + "': it has become " + kind + ", which is never replaced";
  else if (std::rename(temp_.c_str(), path_.c_str()) != 0)
    failed = "cannot write " + what_ + " '" + path_ + "': " + std::strerror(errno);
  if (!failed.empty()) ::unlink(temp_.c_str());
  forget_temp(slot_);
  if (!failed.empty()) run_time_error(failed);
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
  FolderLocks locks(pending);
  // A target that has become a FIFO, a device or a folder during the run is never renamed
  // over; found before the first rename, so the set stays whole.
  for (const Pending& p : pending)
    if (const char* kind = other_kind(p.path); kind && failed.empty())
      failed = "cannot write " + p.what + " '" + p.path + "': it has become " + kind + ", which is never replaced";
  {
    HeldSignals held;
    for (const Pending& p : pending) {
      if (failed.empty() && std::rename(p.temp.c_str(), p.path.c_str()) != 0)
        failed = "cannot write " + p.what + " '" + p.path + "': " + std::strerror(errno);
      if (!failed.empty()) ::unlink(p.temp.c_str());
      forget_temp(p.slot);
      if (failed.empty() && g_hooks.after_rename) g_hooks.after_rename(p.path);
    }
  }
  if (!failed.empty()) run_time_error(failed);
}

}  // namespace hs
