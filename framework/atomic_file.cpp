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
#include <iterator>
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
// The signals whose default ends the process and that a user, a shell or a scheduler sends.
// SIGPIPE is among them because a FIFO output whose reader goes away ends the run with it.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                            SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));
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

// Takes the signals for this process; done before every output is created, so that a
// signal whose action was given back since (to the earlier handler of a signal that came,
// or by a process forked to run) is taken again. A signal found ignored stays ignored: a run
// started with nohup, or in the background of a shell without job control (which ignores
// SIGINT and SIGQUIT), is not to be ended by it. SIGXFSZ is ignored unless someone handles
// it: a write past the file-size limit (ulimit -f) then fails with EFBIG and the run takes
// its normal failure path instead of being killed with its temporary files on disk.
void take_signals() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESTART;  // a held signal returns to the interrupted call
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current{};
    ::sigaction(kSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN || current.sa_handler == on_signal) continue;
    ::sigaction(kSignals[i], &sa, &g_previous[i]);
  }
  struct sigaction current{};
  ::sigaction(SIGXFSZ, nullptr, &current);
  if (current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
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

// Makes something new beside path under a name nobody can guess (its form: the header).
// make(name) creates it exclusively, never through a file or link someone planted there, and
// returns false with errno set when it cannot; a name that is taken is passed over. On
// failure errno says why.
template <class Make>
bool make_temporary(const std::string& path, std::string& name, Make make) {
  constexpr std::size_t kMark = 21;  // ".", 16 hex digits, ".tmp"
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = start == 0 ? std::string(".") : path.substr(0, start);
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t length = path.size() - start;
  if (length > name_max) {
    errno = ENAMETOOLONG;
    return false;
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
    name = stem + "." + suffix + ".tmp";
    if (make(name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens a new temporary file for path. On failure errno says why.
std::FILE* create_temporary(const std::string& path, std::string& temp) {
  std::FILE* f = nullptr;
  make_temporary(path, temp, [&f](const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    f = ::fdopen(fd, "wb");
    if (!f) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return false;
    }
    return true;
  });
  return f;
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

// Where a commit keeps the earlier file of a target until its last rename is done.
struct Earlier {
  std::string name;    // empty: there was none
  bool moved = false;  // moved aside (the target is missing until its rename), not linked
  int slot = -1;       // a second link is in the table the signal handler clears
};

// Keeps the earlier file (or link) at path under a temporary name, made exclusively: a second
// hard link, so that the target stays in place until it is replaced. Where no hard link can
// be had (a file system without them, another user's file where hard links are protected)
// the file is moved aside instead; only a commit that holds the signals back does this, and
// never lists it for the signal handler to remove. 0, or the system's reason why neither
// can be done (the rename over it would fail too).
int keep_earlier(const std::string& path, Earlier& e) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  // Without AT_SYMLINK_FOLLOW a link is linked itself, not what it points to.
  auto link = [&path](const std::string& name) { return ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), 0) == 0; };
  if (!g_hooks.no_links && make_temporary(path, e.name, link)) {
    e.slot = remember_temp(e.name);
    return 0;
  }
  auto move_aside = [&path](const std::string& name) {
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    struct stat taken {};  // a file system that cannot refuse to replace: the name is checked free
    if (::lstat(name.c_str(), &taken) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(path.c_str(), name.c_str()) == 0;
  };
  if (make_temporary(path, e.name, move_aside)) {
    e.moved = true;
    return 0;
  }
  e.name.clear();
  return errno;
}

// Removes the kept earlier file: it is replaced, or was never moved.
void drop_earlier(Earlier& e) {
  if (!e.name.empty()) ::unlink(e.name.c_str());
  forget_temp(e.slot);
  e = {};
}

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
  take_signals();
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

// The system's reason is named (a full disk, a file-size limit, a pipe whose reader is gone).
[[noreturn]] void AtomicFile::write_failed(int error) {
  std::string text = "cannot write " + what_ + " '" + path_ + "'";
  if (error != 0) text += std::string(": ") + std::strerror(error);
  run_time_error(text);
}

void AtomicFile::write(const void* data, std::size_t bytes) {
  if (!f_) write_failed(0);
  errno = 0;
  if (std::fwrite(data, 1, bytes, f_) != bytes) write_failed(errno);
}

void AtomicFile::complete() {
  if (!f_) write_failed(0);
  errno = 0;
  bool ok = std::fflush(f_) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(f_) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  f_ = nullptr;
  if (!ok) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    forget_temp(slot_);
    write_failed(error);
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

void DeferredCommits::remove_at_commit(const std::string& path) { removals_.push_back(path); }

void DeferredCommits::commit_all() {
  std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  const std::vector<std::string> removals = std::move(removals_);
  removals_.clear();
  std::string failed;
  auto failure = [&failed](const Pending& p, const std::string& reason) {
    if (failed.empty()) failed = "cannot write " + p.what + " '" + p.path + "': " + reason;
  };
  std::vector<Pending> locked = pending;
  for (const std::string& r : removals) locked.push_back({{}, r, {}, -1});
  FolderLocks locks(locked);
  // A target that has become a FIFO, a device or a folder during the run is never renamed
  // over; found before the first rename, so the set stays whole.
  for (const Pending& p : pending)
    if (const char* kind = other_kind(p.path))
      failure(p, std::string("it has become ") + kind + ", which is never replaced");
  {
    HeldSignals held;
    // Every earlier file is kept until the last rename is done, so that a rename that fails
    // (a file of another user in a folder with the sticky bit, a target that has become a
    // folder) can put back every file the renames before it replaced.
    std::vector<Earlier> earlier(pending.size());
    for (std::size_t i = 0; i < pending.size() && failed.empty(); ++i)
      if (int error = keep_earlier(pending[i].path, earlier[i])) failure(pending[i], std::strerror(error));
    std::size_t renamed = 0;  // the entries in place
    for (; renamed < pending.size() && failed.empty(); ++renamed) {
      const Pending& p = pending[renamed];
      if (std::rename(p.temp.c_str(), p.path.c_str()) != 0) {
        failure(p, std::strerror(errno));
        break;
      }
      forget_temp(p.slot);
      if (g_hooks.after_rename) g_hooks.after_rename(p.path);
    }
    // Then the removals, each file kept as the replaced ones are, so that a removal that fails
    // puts back every change of the commit too. Only a regular file or a link goes.
    std::vector<Earlier> removed(removals.size());
    std::vector<bool> gone(removals.size(), false);
    for (std::size_t i = 0; i < removals.size() && failed.empty(); ++i) {
      struct stat st {};
      if (::lstat(removals[i].c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
      int error = keep_earlier(removals[i], removed[i]);
      if (!error && !removed[i].moved && ::unlink(removals[i].c_str()) != 0) error = errno;
      gone[i] = !error;
      if (error) failed = "cannot remove '" + removals[i] + "': " + std::strerror(error);
    }
    if (failed.empty()) {
      for (Earlier& e : earlier) drop_earlier(e);  // replaced
      for (Earlier& e : removed) drop_earlier(e);
    } else {
      for (std::size_t i = removals.size(); i-- > 0;) {
        Earlier& e = removed[i];
        if (gone[i] || e.moved) {
          if (::rename(e.name.c_str(), removals[i].c_str()) != 0)
            failed += "; the earlier '" + removals[i] + "' is kept as '" + e.name + "'";
          forget_temp(e.slot);
        } else {
          drop_earlier(e);  // still in place
        }
      }
      // Undone from the last change back: a new file goes again, an earlier one returns.
      for (std::size_t i = pending.size(); i-- > 0;) {
        const Pending& p = pending[i];
        Earlier& e = earlier[i];
        if (i >= renamed) {
          ::unlink(p.temp.c_str());
          forget_temp(p.slot);
        }
        if (i >= renamed && !e.moved) {
          drop_earlier(e);  // still in place
        } else if (e.name.empty()) {
          ::unlink(p.path.c_str());
        } else if (::rename(e.name.c_str(), p.path.c_str()) == 0) {
          forget_temp(e.slot);
        } else {
          forget_temp(e.slot);  // never removed now: it is the earlier file
          failed += "; the earlier '" + p.path + "' is kept as '" + e.name + "'";
        }
      }
    }
  }
  if (!failed.empty()) run_time_error(failed);
}

}  // namespace hs
