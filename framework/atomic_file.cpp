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
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <tuple>

#include "framework/console.hpp"
#include "framework/file_kind.hpp"

namespace hs {

namespace {

// Temporary files on disk, as a folder descriptor and a plain name the signal handler can
// unlink (whoever lists one holds its folder open). The table is static and never freed: a
// handler reads it on whatever thread the signal comes to while the run's own thread goes on
// (the windowed console runs the program on a worker thread). An entry is written only while
// signals are held (HeldSignals, below), so no handler removing the files runs while one is
// half written; an entry forgotten under a handler is at worst a name that is gone already.
// Every member starts at zero, so that the table takes no room in the program file; folder
// means something only while listed.
struct TempName {
  std::atomic<bool> listed{false};
  int folder = 0;
  char name[NAME_MAX + 1] = {};
};
constexpr int kSlots = 1024;
TempName g_slots[kSlots];
std::atomic<int> g_live{0};

// Lists name in folder for the signal handler; only with signals held. -1 when the table is
// full (or the name is longer than any the system takes): the file is still removed on every
// path but a signal.
int remember_temp(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    TempName& slot = g_slots[i];
    if (slot.listed.load()) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.listed.store(true);
    ++g_live;
    return i;
  }
  return -1;
}

void forget_temp(int slot) {
  if (slot >= 0 && g_slots[slot].listed.exchange(false)) --g_live;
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
    for (const TempName& t : g_slots)
      if (t.listed.load()) ::unlinkat(t.folder, t.name, 0);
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

// The kind of something that is neither a regular file nor a link; null for those.
const char* other_kind(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode) ? nullptr : file_kind(mode); }

bool is_fifo_or_device(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// The state of what stands at the name target in folder, a link itself and not what it points
// to; an empty name (a path that ends in '/') stands for the folder itself. False, with errno
// set, when there is nothing of that name (or it cannot be seen, which the caller's next step
// then names).
bool target_state(int folder, const std::string& target, struct stat& st) {
  return ::fstatat(folder, target.c_str(), &st, AT_SYMLINK_NOFOLLOW | (target.empty() ? AT_EMPTY_PATH : 0)) == 0;
}

// ---- the folders of a run's files ---------------------------------------------------------------
// A run's files (its temporaries, the earlier files a commit keeps) are looked at, created,
// linked, renamed and removed relative to a descriptor of their folder, opened when the run
// registers its outputs (or, for a file outside the folders a run holds, when the file is
// created), so that a folder moved during the run takes them along and the run still finds
// them. The files of one folder share its descriptor (a commit's folder locks lock it); it is
// closed when nothing refers to it any more. A process forked since opens its own, so that its
// locks are its own.

// The folder of path, without the slashes that end it ("out//a.grd": "out").
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of path: its name in its folder.
std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// name in the folder of path, as a path for messages.
std::string beside(const std::string& path, const std::string& name) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

struct Folder {
  int fd;
  dev_t dev;
  ino_t ino;
  pid_t pid;
  int refs;
};
std::mutex g_folders_mutex;
std::vector<Folder> g_folders;

// A counted descriptor of the folder of path; -1 with errno set when it cannot be opened. A
// folder its user may write but not read is opened for its names only (it cannot be locked).
int hold_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  const pid_t pid = ::getpid();
  std::lock_guard lock(g_folders_mutex);
  for (Folder& f : g_folders)
    if (f.dev == st.st_dev && f.ino == st.st_ino && f.pid == pid) {
      ++f.refs;
      ::close(fd);
      return f.fd;
    }
  g_folders.push_back({fd, st.st_dev, st.st_ino, pid, 1});
  return fd;
}

// Adds (+1) or drops (-1) a reference to the folder of descriptor fd; the last one closes it.
void count_folder(int fd, int change) {
  if (fd < 0) return;
  std::lock_guard lock(g_folders_mutex);
  auto f = std::find_if(g_folders.begin(), g_folders.end(), [fd](const Folder& f) { return f.fd == fd; });
  if (f == g_folders.end()) return;
  f->refs += change;
  if (f->refs > 0) return;
  ::close(fd);
  g_folders.erase(f);
}

// ---- temporary files ---------------------------------------------------------------------------

std::uint64_t random_bits() {
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, 0) == static_cast<ssize_t>(sizeof r)) return r;
  static thread_local std::mt19937_64 fallback{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  return fallback();
}

// Makes something new in folder beside target (a name in it) under a name nobody can guess:
// the target's name, a dot, 16 hex digits and ending (".tmp" for a new file, ".old" for an
// earlier one kept). make(name) creates it exclusively, never through a file or link someone
// planted there, and returns false with errno set when it cannot; a name that is taken is
// passed over. On failure errno says why.
template <class Make>
bool make_temporary(int folder, const std::string& target, const char* ending, std::string& name, Make make) {
  const std::size_t mark = 17 + std::strlen(ending);  // ".", 16 hex digits, the ending
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t length = target.size();
  if (length > name_max) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::size_t keep = length;
  if (length + mark > name_max) {
    keep = length > mark ? length - mark : 0;
    while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;  // inside a UTF-8 character
  }
  const std::string stem = target.substr(0, keep);
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = random_bits();
    std::string suffix(16, '0');
    for (char& c : suffix) c = kHex[r & 15], r >>= 4;
    name = stem + "." + suffix + ending;
    if (make(name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens a new temporary file in folder for target, created with the permission bits mode
// (the umask may take more away); file receives a second descriptor of it, which stays open
// until the commit so that the file is always found again by itself, never by its name. On
// failure errno says why.
std::FILE* create_temporary(int folder, const std::string& target, mode_t mode, std::string& temp, Descriptor& file) {
  std::FILE* f = nullptr;
  make_temporary(folder, target, ".tmp", temp, [&](const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    Descriptor second(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (second.fd() >= 0) f = ::fdopen(fd, "wb");
    if (!f) {
      const int error = errno;
      ::close(fd);
      ::unlinkat(folder, name.c_str(), 0);
      errno = error;
      return false;
    }
    file = std::move(second);
    return true;
  });
  return f;
}

// Gives the new file open as file the permission bits and, where its user may give it, the
// group of the regular file it replaces (target: that file's state), as writing into the file
// would have kept them: a grid its user made private stays private. No step leaves the file
// more open than the earlier one: its group changes only while it is open to its owner alone,
// and where the group cannot be given (a group its user is not in), the file's own group gets
// no more than the earlier file gave everyone. A new output, and one that replaces a link,
// keeps the default mode (never a link's 0777). Through the descriptor only: whatever has come
// to stand under the file's name is never changed. 0, or the system's reason.
int take_mode_of(int file, const struct stat& target) {
  if (!S_ISREG(target.st_mode)) return 0;
  struct stat st {};
  if (::fstat(file, &st) != 0) return errno;
  // Unchanged bits are never set again: a file system without modes may refuse any change.
  mode_t now = st.st_mode & 0777, bits = target.st_mode & 0777;
  auto set_bits = [&](mode_t wanted) {
    if (now == wanted) return 0;
    if (::fchmod(file, wanted) != 0) return errno;
    now = wanted;
    return 0;
  };
  if (st.st_gid != target.st_gid) {
    if (int error = set_bits(now & 0700)) return error;
    if (::fchown(file, static_cast<uid_t>(-1), target.st_gid) != 0)
      bits = (bits & ~mode_t{070}) | (bits & (bits << 3) & 070);
  }
  return set_bits(bits);
}

// A FIFO or a character device named name in folder is written straight into: the data goes
// where the user sent it. Opening a FIFO waits for its reader, as any writer does. Null when
// it is no longer one; the target then gets a temporary file.
std::FILE* open_fifo_or_device(int folder, const std::string& name, const std::string& path, const std::string& what) {
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) run_time_error("cannot write " + what + " '" + path + "': " + std::strerror(errno));
  struct stat st {};
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) == 0 && is_fifo_or_device(st.st_mode)) f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);  // replaced by something else since: nothing was written to it
  return f;
}

// ---- locks on the folders of a commit ------------------------------------------------------

CommitHooks g_hooks;

// Called after each change a commit makes to a folder.
void step() {
  if (g_hooks.after_step) g_hooks.after_step();
}

// An advisory lock on each folder a commit renames into, held while it lives: another run's
// renames into those folders wait, so two runs writing the same outputs never leave a mixed
// set. The folder itself is locked, through the descriptor the run's files share (no lock
// file to leave behind or to be planted), in the order of device and inode numbers that every
// run shares, so two runs never wait for each other. A folder that cannot be locked (a file
// system without locks, a folder opened for its names only) is renamed into without one.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<int>& folders) {
    struct Locked {
      dev_t dev;
      ino_t ino;
      int fd;
    };
    std::vector<Locked> locked;
    for (int fd : folders) {
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) continue;
      if (std::none_of(locked.begin(), locked.end(), [&](const Locked& f) { return f.dev == st.st_dev && f.ino == st.st_ino; }))
        locked.push_back({st.st_dev, st.st_ino, fd});
    }
    std::sort(locked.begin(), locked.end(),
              [](const Locked& a, const Locked& b) { return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino); });
    for (const Locked& f : locked) {
      bool held = ::flock(f.fd, LOCK_EX | LOCK_NB) == 0;
      if (!held && errno == EWOULDBLOCK) {
        if (g_hooks.before_wait) g_hooks.before_wait();
        while (!(held = ::flock(f.fd, LOCK_EX) == 0) && errno == EINTR) {
        }
      }
      if (held) fds_.push_back(f.fd);
    }
  }
  // The descriptors stay open for the run's other files: the locks are given back.
  ~FolderLocks() {
    for (int fd : fds_) ::flock(fd, LOCK_UN);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

DeferredCommits* g_scope = nullptr;  // the innermost run's commits

// Where a commit keeps the earlier file of a target until its last rename is done, or marks
// a target that had none.
struct Earlier {
  std::string name;     // its name in the target's folder; empty: none was kept or marked
  bool moved = false;   // moved aside (the target is missing until its rename), not linked
  bool marker = false;  // the target had no earlier file: name is an empty file of the ".new" form
  int slot = -1;        // a second link, or the marker, is in the table the signal handler clears
};

// Keeps the earlier file (or link) named target in folder under a name of the ".old" form,
// made exclusively: a second hard link, so that the target stays in place until it is
// replaced. Where no hard link can be had (a file system without them, another user's file
// where hard links are protected) the file is moved aside instead; only a commit that holds
// the signals back does this, and never lists it for the signal handler to remove. Its own
// name form, never that of a new file, so that a run killed outright between two renames
// leaves every earlier file under a name that says what it is. A target with no earlier file
// is marked, when mark is true, by an empty file of the ".new" form: the sign that whatever
// comes to stand at that name is the run's. 0, or the system's reason why none of this can
// be done (the rename over it would fail too).
int keep_earlier(int folder, const std::string& target, Earlier& e, bool mark) {
  struct stat st {};
  if (!target_state(folder, target, st)) {
    if (errno != ENOENT) return errno;
    if (!mark) return 0;
    auto create = [&](const std::string& name) {
      const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      return fd >= 0 && ::close(fd) == 0;
    };
    if (!make_temporary(folder, target, ".new", e.name, create)) {
      e.name.clear();
      return errno;
    }
    e.marker = true;
    e.slot = remember_temp(folder, e.name);
    step();
    return 0;
  }
  // Without AT_SYMLINK_FOLLOW a link is linked itself, not what it points to.
  auto link = [&](const std::string& name) { return ::linkat(folder, target.c_str(), folder, name.c_str(), 0) == 0; };
  if (!g_hooks.no_links && make_temporary(folder, target, ".old", e.name, link)) {
    e.slot = remember_temp(folder, e.name);
    step();
    return 0;
  }
  auto move_aside = [&](const std::string& name) {
    if (::renameat2(folder, target.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    struct stat taken {};  // a file system that cannot refuse to replace: the name is checked free
    if (::fstatat(folder, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::renameat(folder, target.c_str(), folder, name.c_str()) == 0;
  };
  if (make_temporary(folder, target, ".old", e.name, move_aside)) {
    e.moved = true;
    step();
    return 0;
  }
  e.name.clear();
  return errno;
}

// Removes the kept earlier file (it is replaced, or was never moved) or the marker.
void drop_earlier(int folder, Earlier& e) {
  if (!e.name.empty() && ::unlinkat(folder, e.name.c_str(), 0) == 0) step();
  forget_temp(e.slot);
  e = {};
}

// Why what stands at a name (its state st) cannot be an output: "a folder", "a socket" or "a
// block device"; null for a file, a link, a FIFO or a character device.
const char* refused_kind(const struct stat& st) { return is_fifo_or_device(st.st_mode) ? nullptr : other_kind(st.st_mode); }

}  // namespace

const char* refused_output_kind(const std::string& path) {
  const OutputFolder folder = output_folder(path);
  struct stat st {};
  if (folder.fd() < 0 || !target_state(folder.fd(), name_of(path), st)) return nullptr;
  return refused_kind(st);
}

std::size_t live_temporary_files() { return static_cast<std::size_t>(g_live.load()); }

void set_commit_hooks(CommitHooks hooks) { g_hooks = std::move(hooks); }

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OutputFolder::OutputFolder(const std::string& path) : fd_(hold_folder(path)) {}

void hold_output_folder(const std::string& path) {
  if (!g_scope) return;
  const std::string folder = folder_of(path);
  for (const auto& [name, held] : g_scope->folders_)
    if (name == folder) return;
  OutputFolder held(path);
  if (held.fd() >= 0) g_scope->folders_.emplace_back(folder, std::move(held));
}

OutputFolder output_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  for (const DeferredCommits* scope = g_scope; scope; scope = scope->outer_)
    for (const auto& [name, held] : scope->folders_)
      if (name == folder) return held;
  return OutputFolder(path);
}
OutputFolder::OutputFolder(const OutputFolder& other) : fd_(other.fd_) { count_folder(fd_, +1); }
OutputFolder::~OutputFolder() { count_folder(fd_, -1); }

AtomicFile::AtomicFile(const std::string& path, std::string what, std::size_t buffer)
    : path_(path), what_(std::move(what)) {
  take_signals();
  // What stands at the name is looked at, and a FIFO or device opened, in the folder the run
  // holds: a folder moved during the work, and a FIFO made at the output's old path, get none
  // of the run's data.
  folder_ = output_folder(path_);
  const int folder = folder_.fd();
  int error = errno;
  const std::string name = name_of(path_);
  struct stat earlier {};
  const bool found = folder >= 0 && target_state(folder, name, earlier);
  if (found)
    if (const char* kind = refused_kind(earlier)) run_time_error("cannot create " + what_ + " '" + path_ + "': it is " + kind);
  if (buffer > 0) buffer_ = std::make_unique_for_overwrite<char[]>(buffer);
  if (found && is_fifo_or_device(earlier.st_mode)) f_ = open_fifo_or_device(folder, name, path_, what_);
  if (f_) {
    folder_ = {};  // written straight into
  } else if (folder >= 0) {
    // A new file that replaces a regular file is created open to its owner alone, then given
    // the earlier file's group and bits: its data is never more open than the earlier file's.
    const bool replaces_file = target_state(folder, name, earlier) && S_ISREG(earlier.st_mode);
    // A signal that comes at the create waits until the new file is listed for the handler.
    HeldSignals held;
    f_ = create_temporary(folder, name, replaces_file ? earlier.st_mode & 0700 : 0666, temp_, file_);
    error = errno;
    if (f_) {
      if (g_hooks.after_create) g_hooks.after_create(path_);
      if (replaces_file) (void)take_mode_of(file_.fd(), earlier);  // the commit says why, if it cannot
      slot_ = remember_temp(folder, temp_);
    }
  }
  if (!f_) run_time_error("cannot create " + what_ + " '" + path_ + "': " + std::strerror(error));
  if (buffer_) std::setvbuf(f_, buffer_.get(), _IOFBF, buffer);
}

AtomicFile::~AtomicFile() {
  if (f_) {
    std::fclose(f_);
    if (!temp_.empty()) ::unlinkat(folder_.fd(), temp_.c_str(), 0);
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
    if (!temp_.empty()) ::unlinkat(folder_.fd(), temp_.c_str(), 0);
    forget_temp(slot_);
    write_failed(error);
  }
}

void AtomicFile::commit() {
  if (temp_.empty()) return complete();  // written straight into a FIFO or a device
  if (!g_scope) return commit_now();
  complete();
  g_scope->pending_.push_back({temp_, path_, what_, folder_, slot_, std::move(file_)});
}

namespace {

// Why a commit cannot put what (a "grid file") at path into place.
std::string rename_failure(const std::string& what, const std::string& path, const std::string& reason) {
  return "cannot rename " + what + " '" + path + "' into place: " + reason;
}

// Checks a new file and its target before the commit's first change to a folder: a name temp
// that no longer leads to the file the run wrote (file) stops the commit, as does a target
// that has become a FIFO, a device or a folder during the run; the new file takes the mode of
// a regular file it replaces. Something put in place of the new file after this check is not
// seen: it takes the new file's place in the rename. An empty text, or why the commit cannot
// go on.
std::string prepare_rename(int folder, const std::string& temp, int file, const std::string& path,
                           const std::string& what) {
  struct stat named {}, written {};
  if (::fstatat(folder, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return rename_failure(what, path, std::strerror(errno));
  if (::fstat(file, &written) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino)
    return rename_failure(what, path, "its new file '" + beside(path, temp) + "' has been replaced by something else");
  struct stat st {};
  if (!target_state(folder, name_of(path), st)) return {};
  if (const char* kind = other_kind(st.st_mode))
    return rename_failure(what, path, std::string("it has become ") + kind + ", which is never replaced");
  if (int error = take_mode_of(file, st))
    return "cannot give " + what + " '" + path + "' the permissions of the earlier file: " + std::strerror(error);
  return {};
}

}  // namespace

void AtomicFile::commit_now() {
  complete();
  if (temp_.empty()) return;
  const int folder = folder_.fd();
  std::string failed = prepare_rename(folder, temp_, file_.fd(), path_, what_);
  if (failed.empty()) {
    if (::renameat(folder, temp_.c_str(), folder, name_of(path_).c_str()) == 0) step();
    else failed = rename_failure(what_, path_, std::strerror(errno));
  }
  if (!failed.empty()) ::unlinkat(folder, temp_.c_str(), 0);
  forget_temp(slot_);
  if (!failed.empty()) run_time_error(failed);
}

DeferredCommits::DeferredCommits() : outer_(g_scope) { g_scope = this; }

DeferredCommits::~DeferredCommits() {
  drop_pending();
  g_scope = outer_;
}

void DeferredCommits::drop_pending() {
  for (const Pending& p : pending_) {
    if (::unlinkat(p.folder.fd(), p.temp.c_str(), 0) == 0) step();
    forget_temp(p.slot);
  }
  pending_.clear();
  removals_.clear();
}

void DeferredCommits::remove_at_commit(const std::string& path) { removals_.push_back({path, output_folder(path)}); }

void DeferredCommits::commit_all() {
  if (g_hooks.before_renames) g_hooks.before_renames();
  // The outputs of a run whose stop puts these files in place instead never follow them.
  for (DeferredCommits* outer = outer_; outer; outer = outer->outer_) outer->drop_pending();
  const std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  const std::vector<Removal> removals = std::move(removals_);
  removals_.clear();
  std::string failed;
  auto failure = [&failed](const Pending& p, const std::string& reason) {
    if (failed.empty()) failed = rename_failure(p.what, p.path, reason);
  };
  std::vector<int> folders;
  for (const Pending& p : pending) folders.push_back(p.folder.fd());
  for (const Removal& r : removals) folders.push_back(r.folder.fd());
  FolderLocks locks(folders);
  // Found before the first change, so the set stays whole.
  for (const Pending& p : pending)
    if (failed.empty()) failed = prepare_rename(p.folder.fd(), p.temp, p.file.fd(), p.path, p.what);
  {
    HeldSignals held;
    // Every earlier file is kept, and every target without one marked, before the first
    // rename and until the last is done, so that a rename that fails (a file of another user
    // in a folder with the sticky bit, a target that has become a folder) can put back every
    // file the renames before it replaced, and a run killed outright leaves a sign of each.
    std::vector<Earlier> earlier(pending.size());
    for (std::size_t i = 0; i < pending.size() && failed.empty(); ++i)
      if (int error = keep_earlier(pending[i].folder.fd(), name_of(pending[i].path), earlier[i], true))
        failure(pending[i], std::strerror(error));
    // The removals come before the renames, each file kept as the replaced ones are: a run
    // killed outright after its last rename leaves a whole new set (and no ".tmp" file), and
    // a removal that fails puts back every change of the commit. Only a regular file or a
    // link goes.
    std::vector<Earlier> removed(removals.size());
    std::vector<bool> gone(removals.size(), false);
    for (std::size_t i = 0; i < removals.size() && failed.empty(); ++i) {
      const int folder = removals[i].folder.fd();
      const std::string name = name_of(removals[i].path);
      struct stat st {};
      if (folder < 0 || !target_state(folder, name, st) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
      int error = keep_earlier(folder, name, removed[i], false);
      if (!error && !removed[i].moved) {
        if (::unlinkat(folder, name.c_str(), 0) == 0) step();
        else error = errno;
      }
      gone[i] = !error;
      if (error) failed = "cannot remove '" + removals[i].path + "': " + std::strerror(error);
    }
    std::size_t renamed = 0;  // the entries in place
    for (; renamed < pending.size() && failed.empty(); ++renamed) {
      const Pending& p = pending[renamed];
      if (::renameat(p.folder.fd(), p.temp.c_str(), p.folder.fd(), name_of(p.path).c_str()) != 0) {
        failure(p, std::strerror(errno));
        break;
      }
      step();
      forget_temp(p.slot);
      if (g_hooks.after_rename) g_hooks.after_rename(p.path);
    }
    if (failed.empty()) {
      for (std::size_t i = 0; i < pending.size(); ++i) drop_earlier(pending[i].folder.fd(), earlier[i]);  // replaced
      for (std::size_t i = 0; i < removals.size(); ++i) drop_earlier(removals[i].folder.fd(), removed[i]);
    } else {
      // Undone from the last change back, the new files that never went into place last: until
      // the last of them goes, a run killed outright here leaves what a run killed before its
      // last rename leaves, and the way back puts the earlier set back.
      auto put_back = [&failed](int folder, const std::string& path, Earlier& e) {
        if (::renameat(folder, e.name.c_str(), folder, name_of(path).c_str()) == 0) step();
        else failed += "; the earlier '" + path + "' is kept as '" + beside(path, e.name) + "'";
        forget_temp(e.slot);  // never removed now: it is the earlier file
        e = {};
      };
      for (std::size_t i = renamed; i-- > 0;) {  // in place: the earlier file returns, an added one goes
        const int folder = pending[i].folder.fd();
        if (earlier[i].marker || earlier[i].name.empty()) {
          if (::unlinkat(folder, name_of(pending[i].path).c_str(), 0) == 0) step();
          drop_earlier(folder, earlier[i]);
        } else {
          put_back(folder, pending[i].path, earlier[i]);
        }
      }
      for (std::size_t i = removals.size(); i-- > 0;) {
        const Removal& r = removals[i];
        if (gone[i] || removed[i].moved) put_back(r.folder.fd(), r.path, removed[i]);
        else drop_earlier(r.folder.fd(), removed[i]);  // still in place
      }
      for (std::size_t i = pending.size(); i-- > renamed;) {  // never renamed: the earlier file is still there
        if (earlier[i].moved) put_back(pending[i].folder.fd(), pending[i].path, earlier[i]);
        else drop_earlier(pending[i].folder.fd(), earlier[i]);
      }
      for (std::size_t i = renamed; i < pending.size(); ++i) {
        if (::unlinkat(pending[i].folder.fd(), pending[i].temp.c_str(), 0) == 0) step();
        forget_temp(pending[i].slot);
      }
    }
  }
  if (!failed.empty()) run_time_error(failed);
}

}  // namespace hs
