#include "testing/mem_env.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/file_claim.h"

namespace test_doubles {
using platform::Color;
using platform::Console;
using platform::DateTime;
using platform::DosError;
using platform::Env;
using platform::EqualIgnoringAsciiCase;
using platform::File;
using platform::FileId;
using platform::FileStatus;
using platform::HostBaseName;
using platform::HostParent;
using platform::kAccessDenied;
using platform::kClaimLength;
using platform::kClaimOffset;
using platform::kFileNotFound;
using platform::kGeneralFailure;
using platform::kInvalidAccessCode;
using platform::kInvalidFunction;
using platform::kInvalidHandle;
using platform::kLockViolation;
using platform::kOk;
using platform::kOpenReadOnly;
using platform::kPathNotFound;
using platform::kShortWrite;
using platform::NameLookup;
using platform::OpenMode;
using platform::ResolvedName;
using platform::ResolveDosName;
using platform::RunExit;

namespace {

// The in-memory disk: no file grows beyond this many bytes (a write past it
// stores only what fits, as on a full disk).
constexpr std::uint64_t kDiskBytes = 64ull * 1024 * 1024;

constexpr int kSigInt = 2;  // Ctrl-C; any other request ends the run with 128 + its number

// Access bits of the DOS open-mode byte.
constexpr std::uint8_t kAccessMask = 0x07;
constexpr std::uint8_t kAccessRead = 0;
constexpr std::uint8_t kAccessWrite = 1;
constexpr std::uint8_t kAccessReadWrite = 2;

// File data, shared by the directory entry and every handle opened on it.
struct Inode {
  std::string data;
  std::string durable;  // the data as of the last Sync (or as added): what a power cut leaves
  bool read_only = false;
  bool another_users = false;  // owned by a user that is neither this one nor root
};

struct Node {
  bool is_dir = false;
  bool read_only = false;        // directories: refuses new entries
  std::shared_ptr<Inode> inode;  // files only
};

struct Region {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool Overlaps(std::uint32_t other_offset, std::uint32_t other_length) const {
    const std::uint64_t a_end = std::uint64_t{offset} + length;
    const std::uint64_t b_end = std::uint64_t{other_offset} + other_length;
    return length != 0 && other_length != 0 && offset < b_end && other_offset < a_end;
  }
};

struct HeldRegion {
  Region region;
  int handle_id = 0;
  bool shared = false;
};

struct ArmedFault {
  Fault fault;
  int seen = 0;
  bool fired = false;
};

// "/a/b/" -> "/a/b"; "a" -> "/a".
std::string NormalizeHostPath(const std::string& path) {
  std::string out = path.empty() || path[0] != '/' ? "/" + path : path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Last component of a DOS name as given (either separator).
std::string_view LastDosComponent(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Which file an inode is (its address, unique while the inode lives).
FileId IdOf(const Inode& inode) { return FileId{0, reinterpret_cast<std::uintptr_t>(&inode)}; }

// The error an injected fault returns (a fault given kOk still fails).
DosError FaultError(const Fault& fault) {
  return fault.error == kOk ? kGeneralFailure : fault.error;
}

// Console of a MemEnv: captures output and acts on termination requests.
class MemConsole : public Console {
 public:
  explicit MemConsole(MemEnv::State& state) : state_(state) {}
  void Write(std::string_view cp437) override;
  void SetColor(Color foreground, Color background) override;
  void WriteError(std::string_view text) override;

 private:
  MemEnv::State& state_;
};

}  // namespace

struct MemEnv::State : public NameLookup {
  std::map<std::string, Node> nodes;  // key: normalized host path
  // The file entries a power cut leaves: as added, or made durable by
  // SyncEntry, RemoveFile and RenameFile.
  std::map<std::string, std::shared_ptr<Inode>> durable_entries;
  std::string current_dir = "/";
  DosError current_dir_error = kOk;
  std::map<std::string, std::string> env_vars;
  std::string executable_path;
  DateTime now{2000, 1, 1, 0, 0, 0, 0};

  std::string console_output;
  std::string error_output;
  std::vector<std::pair<Color, Color>> colors;
  int slept_ms = 0;
  MemConsole console{*this};

  bool lone_line_feed_ends_line = false;
  bool locking_supported = true;
  std::map<std::string, std::vector<Region>> foreign_locks;
  // Keyed by the file, which a rename does not change.
  std::map<const Inode*, std::vector<HeldRegion>> held_locks;

  // Foreign claims that end after a wait: the slept total at which each
  // ends, and what runs just before.
  struct TimedClaim {
    std::string path;
    Region region;
    int ends_at_slept_ms = 0;
    std::function<void()> on_release;
  };
  std::vector<TimedClaim> timed_claims;

  std::set<std::string> uncopyable;  // host paths whose attributes CopyAttributes cannot give

  int pending_signal = 0;
  int signal_countdown = 0;  // operations left before `countdown_signal` arrives
  int countdown_signal = 0;
  int critical_depth = 0;

  std::vector<ArmedFault> faults;
  std::vector<OpRecord> ops;
  int open_files = 0;
  int next_handle_id = 1;

  State() { nodes["/"] = Node{true, false, nullptr}; }

  // --- NameLookup ----------------------------------------------------------
  bool Exists(const std::string& host_path, bool* is_dir) override {
    const auto it = nodes.find(host_path);
    if (it == nodes.end()) return false;
    *is_dir = it->second.is_dir;
    return true;
  }
  bool List(const std::string& host_dir, std::vector<std::string>* names) override {
    names->clear();
    const auto dir = nodes.find(host_dir);
    if (dir == nodes.end() || !dir->second.is_dir) return false;
    const std::string prefix = host_dir == "/" ? "/" : host_dir + "/";
    for (auto it = nodes.lower_bound(prefix); it != nodes.end(); ++it) {
      const std::string& path = it->first;
      if (path.compare(0, prefix.size(), prefix) != 0) break;
      if (path.size() == prefix.size()) continue;
      if (path.find('/', prefix.size()) != std::string::npos) continue;
      names->push_back(path.substr(prefix.size()));
    }
    return true;
  }

  ResolvedName Resolve(std::string_view name) { return ResolveDosName(name, current_dir, *this); }

  // --- Operations, faults and termination requests ---------------------------
  // Logs one operation on the file called `file_name` and returns the fault
  // that hits it, if any.
  const Fault* RecordOp(FileOp op, const std::string& host_path, std::string_view file_name) {
    ops.push_back(OpRecord{op, host_path});
    if (signal_countdown > 0 && --signal_countdown == 0) pending_signal = countdown_signal;
    for (ArmedFault& armed : faults) {
      if (armed.fired || armed.fault.op != op) continue;
      if (!armed.fault.file_name.empty() &&
          !EqualIgnoringAsciiCase(armed.fault.file_name, file_name))
        continue;
      if (++armed.seen == armed.fault.occurrence) {
        armed.fired = true;
        return &armed.fault;
      }
    }
    return nullptr;
  }

  // The check point of env.h: acts on a pending request outside a critical
  // update.
  void ActOnTermination() {
    if (pending_signal == 0 || critical_depth > 0) return;
    const int signal_number = pending_signal;
    pending_signal = 0;
    if (signal_number == kSigInt) {
      console_output += "^C\n";
      throw RunExit(255);
    }
    throw RunExit(128 + signal_number);
  }

  void EnsureDirectories(const std::string& host_path) {
    if (host_path == "/") return;
    EnsureDirectories(HostParent(host_path));
    Node& node = nodes[host_path];
    node.is_dir = true;
    node.inode.reset();
  }

  Node* Find(const std::string& host_path) {
    const auto it = nodes.find(host_path);
    return it == nodes.end() ? nullptr : &it->second;
  }

  bool DirectoryReadOnly(const std::string& dir) {
    const Node* node = Find(dir);
    return node != nullptr && node->read_only;
  }

  // Sleeping ends the timed foreign claims that are due.
  void Slept(int milliseconds) {
    slept_ms += milliseconds;
    for (std::size_t i = 0; i < timed_claims.size();) {
      if (timed_claims[i].ends_at_slept_ms > slept_ms) {
        ++i;
        continue;
      }
      const TimedClaim ended = timed_claims[i];
      timed_claims.erase(timed_claims.begin() + static_cast<std::ptrdiff_t>(i));
      std::erase_if(foreign_locks[ended.path], [&](const Region& region) {
        return region.offset == ended.region.offset && region.length == ended.region.length;
      });
      if (ended.on_release) ended.on_release();
    }
  }

  void ReleaseLocks(int handle_id) {
    for (auto& [path, regions] : held_locks) {
      std::erase_if(regions, [&](const HeldRegion& held) { return held.handle_id == handle_id; });
    }
  }
};

namespace {

void MemConsole::Write(std::string_view cp437) {
  state_.ActOnTermination();
  state_.console_output.append(cp437);
}

void MemConsole::SetColor(Color foreground, Color background) {
  state_.colors.emplace_back(foreground, background);
}

void MemConsole::WriteError(std::string_view text) {
  state_.error_output.append(text);
  state_.error_output.push_back('\n');
}

class MemFile : public File {
 public:
  MemFile(std::shared_ptr<MemEnv::State> state, std::string host_path, std::shared_ptr<Inode> inode,
          std::uint8_t access)
      : state_(std::move(state)),
        path_(std::move(host_path)),
        name_(HostBaseName(path_)),
        inode_(std::move(inode)),
        access_(access),
        handle_id_(state_->next_handle_id++) {
    ++state_->open_files;
  }
  ~MemFile() override {
    if (open_) Release();
  }

  DosError Read(std::span<std::uint8_t> buf, std::size_t* got) override {
    *got = 0;
    if (!open_) return kInvalidHandle;
    std::optional<std::size_t> limit;
    if (const DosError e = Hit(FileOp::kRead, &limit); e != kOk) return e;
    if (access_ == kAccessWrite) return kAccessDenied;
    const std::string& data = inode_->data;
    std::size_t n = 0;
    if (position_ < data.size()) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), data.size() - position_));
    }
    if (limit) n = std::min(n, *limit);
    if (n > 0) std::memcpy(buf.data(), data.data() + position_, n);
    position_ += n;
    *got = n;
    return kOk;
  }

  DosError Write(std::span<const std::uint8_t> buf, std::size_t* put) override {
    *put = 0;
    if (!open_) return kInvalidHandle;
    std::optional<std::size_t> limit;
    if (const DosError e = Hit(FileOp::kWrite, &limit); e != kOk) return e;
    if (access_ == kAccessRead) return kAccessDenied;
    std::size_t n = buf.size();
    if (limit) n = std::min(n, *limit);
    const std::uint64_t room = position_ < kDiskBytes ? kDiskBytes - position_ : 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
    if (n == 0) return kOk;
    std::string& data = inode_->data;
    if (data.size() < position_ + n) data.resize(position_ + n, '\0');
    std::memcpy(data.data() + position_, buf.data(), n);
    position_ += n;
    *put = n;
    return kOk;
  }

  DosError Seek(std::uint64_t offset) override {
    if (const DosError e = Simple(FileOp::kSeek); e != kOk) return e;
    position_ = offset;
    return kOk;
  }
  DosError Tell(std::uint64_t* offset) override {
    if (const DosError e = Simple(FileOp::kTell); e != kOk) return e;
    *offset = position_;
    return kOk;
  }
  DosError Size(std::uint64_t* bytes) override {
    if (const DosError e = Simple(FileOp::kSize); e != kOk) return e;
    *bytes = inode_->data.size();
    return kOk;
  }
  DosError AtEnd(bool* at_end) override {
    if (const DosError e = Simple(FileOp::kAtEnd); e != kOk) return e;
    *at_end = position_ >= inode_->data.size();
    return kOk;
  }
  DosError Truncate(std::uint64_t bytes) override {
    if (const DosError e = Simple(FileOp::kTruncate); e != kOk) return e;
    if (access_ == kAccessRead) return kAccessDenied;
    if (bytes > kDiskBytes) return kShortWrite;
    inode_->data.resize(static_cast<std::size_t>(bytes), '\0');
    return kOk;
  }
  DosError Sync() override {
    const DosError e = Simple(FileOp::kSync);
    if (e == kOk) inode_->durable = inode_->data;
    return e;
  }
  DosError Close() override {
    if (const DosError e = Simple(FileOp::kClose); e != kOk) return e;
    Release();
    return kOk;
  }
  DosError Identity(FileId* id) override {
    if (!open_) return kInvalidHandle;
    *id = IdOf(*inode_);
    return kOk;
  }
  DosError BelongsToThisUser(bool* ours) override {
    if (!open_) return kInvalidHandle;
    *ours = !inode_->another_users;
    return kOk;
  }

  DosError LockRegion(std::uint32_t offset, std::uint32_t length) override {
    return Lock(offset, length, false);
  }
  DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) override {
    return Lock(offset, length, true);
  }
  DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) override {
    if (const DosError e = Simple(FileOp::kUnlock); e != kOk) return e;
    if (!state_->locking_supported) return kInvalidFunction;
    std::vector<HeldRegion>& held = state_->held_locks[inode_.get()];
    const auto it = std::find_if(held.begin(), held.end(), [&](const HeldRegion& h) {
      return h.handle_id == handle_id_ && h.region.offset == offset && h.region.length == length;
    });
    if (it == held.end()) return kLockViolation;
    held.erase(it);
    return kOk;
  }

  // For MemEnv's calls on a File: whether this one is open and of the
  // MemEnv `state` belongs to, and the host path it was opened under.
  bool OpenIn(const MemEnv::State* state) const { return open_ && state_.get() == state; }
  const std::string& host_path() const { return path_; }

 private:
  // Logs the operation; returns the injected error, or sets *limit for a
  // short transfer.
  DosError Hit(FileOp op, std::optional<std::size_t>* limit) {
    const Fault* fault = state_->RecordOp(op, path_, name_);
    if (fault == nullptr) return kOk;
    if (fault->short_count && limit != nullptr) {
      *limit = fault->short_count;
      return kOk;
    }
    return FaultError(*fault);
  }
  DosError Lock(std::uint32_t offset, std::uint32_t length, bool shared) {
    if (const DosError e = Simple(FileOp::kLock); e != kOk) return e;
    if (!state_->locking_supported) return kInvalidFunction;
    if (shared && access_ == kAccessWrite) return kAccessDenied;
    for (const Region& foreign : state_->foreign_locks[path_]) {
      if (foreign.Overlaps(offset, length)) return kLockViolation;
    }
    std::vector<HeldRegion>& held = state_->held_locks[inode_.get()];
    for (const HeldRegion& h : held) {
      if (h.region.Overlaps(offset, length) && !(shared && h.shared)) return kLockViolation;
    }
    held.push_back(HeldRegion{Region{offset, length}, handle_id_, shared});
    return kOk;
  }
  DosError Simple(FileOp op) {
    if (!open_) return kInvalidHandle;
    return Hit(op, nullptr);
  }
  void Release() {
    open_ = false;
    --state_->open_files;
    state_->ReleaseLocks(handle_id_);
  }

  std::shared_ptr<MemEnv::State> state_;
  std::string path_;
  std::string name_;
  std::shared_ptr<Inode> inode_;
  std::uint8_t access_;
  int handle_id_;
  std::uint64_t position_ = 0;
  bool open_ = true;
};

}  // namespace

MemEnv::MemEnv() : state_(std::make_shared<State>()) {}
MemEnv::~MemEnv() = default;

// --- Test set-up and inspection ---------------------------------------------

void MemEnv::AddFile(const std::string& path, std::string_view bytes) {
  const std::string host = NormalizeHostPath(path);
  state_->EnsureDirectories(HostParent(host));
  auto inode = std::make_shared<Inode>();
  inode->data.assign(bytes);
  inode->durable = inode->data;
  state_->durable_entries[host] = inode;
  state_->nodes[host] = Node{false, false, std::move(inode)};
}

void MemEnv::AddFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  AddFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void MemEnv::AddDirectory(const std::string& path) {
  state_->EnsureDirectories(NormalizeHostPath(path));
}

void MemEnv::Remove(const std::string& path) {
  const std::string host = NormalizeHostPath(path);
  if (host == "/") return;
  const std::string prefix = host + "/";
  const auto below = [&](const auto& entry) {
    return entry.first == host || entry.first.compare(0, prefix.size(), prefix) == 0;
  };
  std::erase_if(state_->nodes, below);
  std::erase_if(state_->durable_entries, below);
}

bool MemEnv::FileExistsAt(const std::string& path) const {
  const auto it = state_->nodes.find(NormalizeHostPath(path));
  return it != state_->nodes.end() && !it->second.is_dir;
}

bool MemEnv::DirectoryExistsAt(const std::string& path) const {
  const auto it = state_->nodes.find(NormalizeHostPath(path));
  return it != state_->nodes.end() && it->second.is_dir;
}

std::optional<std::string> MemEnv::FileContents(const std::string& path) const {
  const auto it = state_->nodes.find(NormalizeHostPath(path));
  if (it == state_->nodes.end() || it->second.is_dir) return std::nullopt;
  return it->second.inode->data;
}

std::vector<std::string> MemEnv::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, node] : state_->nodes) {
    if (!node.is_dir) paths.push_back(path);
  }
  return paths;  // std::map keeps them sorted
}

void MemEnv::GiveToAnotherUser(const std::string& path) {
  Node* node = state_->Find(NormalizeHostPath(path));
  if (node != nullptr && !node->is_dir) node->inode->another_users = true;
}

void MemEnv::SetReadOnly(const std::string& path, bool read_only) {
  Node* node = state_->Find(NormalizeHostPath(path));
  if (node == nullptr) return;
  if (node->is_dir) {
    node->read_only = read_only;
  } else {
    node->inode->read_only = read_only;
  }
}

void MemEnv::SetNow(const DateTime& now) { state_->now = now; }
void MemEnv::SetEnv(const std::string& name, const std::string& value) {
  state_->env_vars[name] = value;
}
void MemEnv::SetExecutablePath(const std::string& path) { state_->executable_path = path; }
void MemEnv::FailCurrentDirectory(DosError error) { state_->current_dir_error = error; }
const std::string& MemEnv::CurrentDirectoryPath() const { return state_->current_dir; }

const std::string& MemEnv::ConsoleOutput() const { return state_->console_output; }
const std::string& MemEnv::ErrorOutput() const { return state_->error_output; }
const std::vector<std::pair<Color, Color>>& MemEnv::ColorChanges() const { return state_->colors; }
int MemEnv::SleptMilliseconds() const { return state_->slept_ms; }

void MemEnv::HoldForeignClaim(const std::string& path, int release_after_ms,
                              std::function<void()> on_release) {
  const std::string host = NormalizeHostPath(path);
  state_->foreign_locks[host].push_back(Region{kClaimOffset, kClaimLength});
  if (release_after_ms >= 0) {
    state_->timed_claims.push_back(State::TimedClaim{host, Region{kClaimOffset, kClaimLength},
                                                     state_->slept_ms + release_after_ms,
                                                     std::move(on_release)});
  }
}
bool MemEnv::Claimed(const std::string& path) const {
  const auto regions = HeldLocks(path);
  return std::find(regions.begin(), regions.end(), std::pair{kClaimOffset, kClaimLength}) !=
         regions.end();
}

void MemEnv::SetAttributesUncopyable(const std::string& path) {
  state_->uncopyable.insert(NormalizeHostPath(path));
}

void MemEnv::SetLoneLineFeedEndsLine(bool ends) { state_->lone_line_feed_ends_line = ends; }
void MemEnv::SetLockingSupported(bool supported) { state_->locking_supported = supported; }
void MemEnv::HoldForeignLock(const std::string& path, std::uint32_t offset, std::uint32_t length,
                             int release_after_ms) {
  if (release_after_ms >= 0) {
    state_->timed_claims.push_back(State::TimedClaim{
        NormalizeHostPath(path), Region{offset, length}, state_->slept_ms + release_after_ms, {}});
  }
  state_->foreign_locks[NormalizeHostPath(path)].push_back(Region{offset, length});
}
void MemEnv::ReleaseForeignLocks() { state_->foreign_locks.clear(); }

std::vector<std::pair<std::uint32_t, std::uint32_t>> MemEnv::HeldLocks(
    const std::string& path) const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> regions;
  const Node* node = state_->Find(NormalizeHostPath(path));
  if (node == nullptr || node->is_dir) return regions;
  const auto it = state_->held_locks.find(node->inode.get());
  if (it == state_->held_locks.end()) return regions;
  for (const HeldRegion& held : it->second) {
    regions.emplace_back(held.region.offset, held.region.length);
  }
  return regions;
}

void MemEnv::RequestTermination(int signal_number, int after_ops) {
  if (after_ops <= 0) {
    state_->pending_signal = signal_number;
    state_->signal_countdown = 0;
    return;
  }
  state_->countdown_signal = signal_number;
  state_->signal_countdown = after_ops;
}

void MemEnv::PowerCut() {
  std::erase_if(state_->nodes, [](const auto& entry) { return !entry.second.is_dir; });
  for (const auto& [path, inode] : state_->durable_entries) {
    inode->data = inode->durable;
    state_->EnsureDirectories(HostParent(path));
    state_->nodes[path] = Node{false, false, inode};
  }
  state_->held_locks.clear();
}

void MemEnv::InjectFault(const Fault& fault) { state_->faults.push_back(ArmedFault{fault}); }
const std::vector<OpRecord>& MemEnv::Ops() const { return state_->ops; }
void MemEnv::ClearOps() { state_->ops.clear(); }
int MemEnv::OpenFileCount() const { return state_->open_files; }

// --- Env ----------------------------------------------------------------------

namespace {

// Env::Open on the files of `state`.
DosError OpenIn(const std::shared_ptr<MemEnv::State>& state, std::string_view name, OpenMode mode,
                std::unique_ptr<File>* file) {
  file->reset();
  const ResolvedName r = state->Resolve(name);
  const std::string shown = r.error == kOk ? r.host_path : "";
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state->RecordOp(FileOp::kOpen, shown, base)) return FaultError(*fault);
  if (r.error != kOk) return r.error;
  const std::uint8_t access = mode & kAccessMask;
  if (access != kAccessRead && access != kAccessWrite && access != kAccessReadWrite) {
    return kInvalidAccessCode;  // access bits not 0, 1 or 2
  }
  Node* node = state->Find(r.host_path);
  if (node->is_dir) return kAccessDenied;
  if (access != kAccessRead && node->inode->read_only) return kAccessDenied;
  *file = std::make_unique<MemFile>(state, r.host_path, node->inode, access);
  return kOk;
}

}  // namespace

DosError MemEnv::Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) {
  return OpenIn(state_, name, mode, file);
}

DosError MemEnv::CreateExclusive(std::string_view name, std::unique_ptr<File>* file) {
  file->reset();
  if (state_->Resolve(name).error == kOk) return platform::kFileExists;
  return Create(name, file);
}

DosError MemEnv::GetOwnEntryKind(std::string_view name, EntryKind* kind) {
  return GetEntryKind(name, kind);
}

DosError MemEnv::Create(std::string_view name, std::unique_ptr<File>* file) {
  file->reset();
  const ResolvedName r = state_->Resolve(name);
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kCreate, r.host_path, base)) {
    return FaultError(*fault);
  }
  if (r.host_path.empty()) return r.error == kFileNotFound ? kPathNotFound : r.error;
  std::shared_ptr<Inode> inode;
  if (r.error == kOk) {
    Node* node = state_->Find(r.host_path);
    if (node->is_dir || node->inode->read_only) return kAccessDenied;
    inode = node->inode;
    inode->data.clear();
  } else {
    if (state_->DirectoryReadOnly(HostParent(r.host_path))) return kAccessDenied;
    inode = std::make_shared<Inode>();
    state_->nodes[r.host_path] = Node{false, false, inode};
  }
  *file = std::make_unique<MemFile>(state_, r.host_path, std::move(inode), kAccessReadWrite);
  return kOk;
}

DosError MemEnv::FindFirst(std::string_view name) {
  const ResolvedName r = state_->Resolve(name);
  const std::string shown = r.error == kOk ? r.host_path : "";
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kFindFirst, shown, base)) {
    return FaultError(*fault);
  }
  return r.error;
}

DosError MemEnv::GetEntryKind(std::string_view name, EntryKind* kind) {
  const ResolvedName r = state_->Resolve(name);
  if (const DosError error = FindFirst(name); error != kOk) return error;
  *kind = r.is_dir ? EntryKind::kDirectory : EntryKind::kRegularFile;
  return kOk;
}

std::string MemEnv::HostPath(std::string_view name) {
  return DosNameForReport(name, state_->current_dir, *state_);
}

DosError MemEnv::Inspect(std::string_view name, FileStatus* status) {
  *status = FileStatus{};
  const ResolvedName r = state_->Resolve(name);
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kInspect, r.host_path, base)) {
    return FaultError(*fault);
  }
  if (r.error != kOk && r.error != kFileNotFound) return r.error;
  status->host_path = r.host_path;
  status->base_at = r.host_path.rfind('/') + 1;
  if (r.error != kOk) return kOk;
  const Node* node = state_->Find(r.host_path);
  status->exists = true;
  status->is_dir = node->is_dir;
  if (!node->is_dir) {
    status->read_only = node->inode->read_only;
    status->writable = !node->inode->read_only;
    status->links = 1;
    status->id = IdOf(*node->inode);
  }
  return kOk;
}

DosError MemEnv::ListDirectory(std::string_view dir, std::vector<std::string>* names) {
  names->clear();
  const ResolvedName r =
      dir.empty() ? ResolvedName{kOk, state_->current_dir, true} : state_->Resolve(dir);
  if (const Fault* fault =
          state_->RecordOp(FileOp::kList, r.host_path, HostBaseName(r.host_path))) {
    return FaultError(*fault);
  }
  if (r.error != kOk) return r.error == kFileNotFound ? kPathNotFound : r.error;
  if (!r.is_dir) return kPathNotFound;
  state_->List(r.host_path, names);
  return kOk;
}

DosError MemEnv::RenameFile(std::string_view from, std::string_view to) {
  const ResolvedName source = state_->Resolve(from);
  const ResolvedName target = state_->Resolve(to);
  const std::string_view base =
      target.host_path.empty() ? LastDosComponent(to) : HostBaseName(target.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kRename, target.host_path, base)) {
    return FaultError(*fault);
  }
  if (source.error != kOk) return source.error;
  if (target.error != kOk && target.error != kFileNotFound) return target.error;
  if (target.host_path.empty()) return kPathNotFound;
  if (source.is_dir) return kAccessDenied;
  const Node* existing = state_->Find(target.host_path);
  if (existing != nullptr && existing->is_dir) return kAccessDenied;
  if (state_->DirectoryReadOnly(HostParent(source.host_path)) ||
      state_->DirectoryReadOnly(HostParent(target.host_path))) {
    return kAccessDenied;
  }
  if (source.host_path == target.host_path) return kOk;
  Node moved = *state_->Find(source.host_path);
  state_->nodes.erase(source.host_path);
  state_->durable_entries.erase(source.host_path);
  state_->durable_entries[target.host_path] = moved.inode;
  state_->nodes[target.host_path] = std::move(moved);
  return kOk;
}

DosError MemEnv::CopyAttributes(std::string_view from, File& to) {
  const ResolvedName source = state_->Resolve(from);
  const auto* file = dynamic_cast<const MemFile*>(&to);
  const std::string target = file != nullptr ? file->host_path() : std::string();
  if (const Fault* fault =
          state_->RecordOp(FileOp::kCopyAttributes, target, HostBaseName(target))) {
    return FaultError(*fault);
  }
  if (file == nullptr || !file->OpenIn(state_.get())) return kInvalidHandle;
  if (source.error != kOk) return source.error;
  return state_->uncopyable.count(source.host_path) > 0 ? kAccessDenied : kOk;
}

DosError MemEnv::ActAsOwnerOf(std::string_view name, platform::Failure* why) {
  const ResolvedName r = state_->Resolve(name);
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kActAsOwner, r.host_path, base)) {
    *why = {FaultError(*fault), "tomar la identidad del dueno de", HostPath(name), ""};
    return why->code;
  }
  return kOk;
}

DosError MemEnv::RemoveFile(std::string_view name) {
  const ResolvedName r = state_->Resolve(name);
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kRemove, r.host_path, base)) {
    return FaultError(*fault);
  }
  if (r.error != kOk) return r.error;
  if (state_->Find(r.host_path)->is_dir) return kAccessDenied;
  if (state_->DirectoryReadOnly(HostParent(r.host_path))) return kAccessDenied;
  state_->nodes.erase(r.host_path);  // open handles keep the inode
  state_->durable_entries.erase(r.host_path);
  return kOk;
}

DosError MemEnv::SyncEntry(std::string_view name) {
  const ResolvedName r = state_->Resolve(name);
  const std::string_view base =
      r.host_path.empty() ? LastDosComponent(name) : HostBaseName(r.host_path);
  if (const Fault* fault = state_->RecordOp(FileOp::kSyncEntry, r.host_path, base)) {
    return FaultError(*fault);
  }
  if (r.error == kOk && !r.is_dir)
    state_->durable_entries[r.host_path] = state_->Find(r.host_path)->inode;
  return r.error;
}

DosError MemEnv::GetCurrentDirectory(std::string* dir) {
  if (state_->current_dir_error != kOk) return state_->current_dir_error;
  *dir = state_->current_dir;
  return kOk;
}

DosError MemEnv::SetCurrentDirectory(std::string_view dir) {
  const ResolvedName r = state_->Resolve(dir);
  if (r.error != kOk || !r.is_dir) return kPathNotFound;
  state_->current_dir = r.host_path;
  return kOk;
}

std::optional<std::string> MemEnv::GetEnvironmentVariable(std::string_view name) {
  const auto it = state_->env_vars.find(std::string(name));
  if (it == state_->env_vars.end()) return std::nullopt;
  return it->second;
}

DosError MemEnv::GetExecutablePath(std::string* path) {
  if (state_->executable_path.empty()) return kFileNotFound;
  *path = state_->executable_path;
  return kOk;
}

DateTime MemEnv::Now() { return state_->now; }

void MemEnv::Sleep(int milliseconds) {
  state_->ActOnTermination();
  if (milliseconds > 0) state_->Slept(milliseconds);
}

Console& MemEnv::console() { return state_->console; }

bool MemEnv::LoneLineFeedEndsLine() const { return state_->lone_line_feed_ends_line; }

void MemEnv::BeginCriticalUpdate() { ++state_->critical_depth; }

void MemEnv::EndCriticalUpdate() {
  if (state_->critical_depth > 0) --state_->critical_depth;
}

void MemEnv::PollTermination() { state_->ActOnTermination(); }

}  // namespace test_doubles
