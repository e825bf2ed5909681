#include "platform/file_replacement.h"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_claim.h"

namespace platform {
namespace {

constexpr int kTemporaryAttempts = 10;

Failure FailureOf(DosError code, const char* operation, std::string path) {
  return Failure{code, operation, std::move(path), {}};
}

// A failure of the step on the file `name`, named by its full host path
// (a store of "VOCERAL.CFG" names the directory it is in).
Failure FailureOn(Env& env, DosError code, const char* operation, std::string_view name) {
  return FailureOf(code, operation, env.HostPath(name));
}

// Writes all of `bytes` at the file's position; a host that stores less
// without an error has a full disk.
DosError WriteAll(File& file, std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  if (const DosError error = file.Write(bytes, &put); error != kOk) return error;
  return put < bytes.size() ? kShortWrite : kOk;
}

// The digits of `text` as a number no larger than `max`.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stopped != end || value > max) return std::nullopt;
  return value;
}

// Removes the temporary files of replacements of `base` in `dir` whose
// writers have ended (killed before their rename). This process's own
// (`self` is its id) and those of running processes stay; a process id
// reused by an unrelated process keeps its file until that process ends. A
// directory that cannot be listed leaves nothing to remove.
void RemoveStaleTemporaries(Env& env, const std::string& dir, std::string_view base,
                            std::uint32_t self) {
  std::vector<std::string> names;
  if (env.ListDirectory(dir, &names) != kOk) return;
  for (const std::string& name : names) {
    const std::optional<std::uint32_t> writer = TemporaryFileWriter(name, base);
    if (writer && *writer != self && env.ProcessEnded(*writer)) {
      static_cast<void>(env.RemoveFile(dir + name));
    }
  }
}

// The old file rewritten: written first, cut after, so that a longer old
// file keeps its bytes only until the new content is wholly there.
class InPlaceRewrite : public PreparedReplacement {
 public:
  InPlaceRewrite(std::unique_ptr<File> file, std::string report_path,
                 std::span<const std::uint8_t> bytes)
      : file_(std::move(file)),
        report_path_(std::move(report_path)),
        bytes_(bytes.begin(), bytes.end()) {}

  DosError Commit() override {
    DosError error = WriteAll(*file_, bytes_);
    if (error == kOk) error = file_->Truncate(bytes_.size());
    if (error == kOk) error = file_->Sync();
    const DosError closed = file_->Close();
    return error != kOk ? error : closed;
  }
  std::string_view HostPath() const override { return report_path_; }

 private:
  std::unique_ptr<File> file_;
  std::string report_path_;
  std::vector<std::uint8_t> bytes_;
};

DosError PrepareInPlace(Env& env, const std::string& target, std::span<const std::uint8_t> bytes,
                        std::unique_ptr<PreparedReplacement>* out, Failure* why) {
  std::unique_ptr<File> file;
  if (const DosError error = env.Open(target, kOpenWriteOnly, &file); error != kOk) {
    *why = FailureOn(env, error, "abrir", target);
    return error;
  }
  *out = std::make_unique<InPlaceRewrite>(std::move(file), env.HostPath(target), bytes);
  return kOk;
}

// The new file, written and synced beside the old one, renamed over it at
// Commit.
class RenameOver : public PreparedReplacement {
 public:
  RenameOver(Env& env, std::unique_ptr<File> file, std::string temp, std::string target,
             std::optional<FileId> old_id, std::span<const std::uint8_t> bytes)
      : env_(env),
        file_(std::move(file)),
        temp_(std::move(temp)),
        target_(std::move(target)),
        report_path_(env.HostPath(target_)),
        old_id_(old_id),
        bytes_(bytes.begin(), bytes.end()) {}
  ~RenameOver() override {
    if (file_ == nullptr) return;
    static_cast<void>(file_->Close());
    static_cast<void>(env_.RemoveFile(temp_));
  }

  DosError Commit() override {
    // A claim of this process on the old file goes over to the new one: it
    // is locked before the rename names it, and the old one let go after.
    // A lock the host refuses now (a lock service gone meanwhile) does not
    // keep the content from being stored: the claim then ends at the rename,
    // the store being the last step of its holder.
    FileClaim* claim = old_id_ ? FileClaim::Holding(env_, *old_id_) : nullptr;
    FileId new_id;
    if (claim != nullptr &&
        (file_->Identity(&new_id) != kOk || file_->LockRegion(kClaimOffset, kClaimLength) != kOk)) {
      claim = nullptr;
    }
    const DosError error = env_.RenameFile(temp_, target_);
    if (error == kAccessDenied || error == kSharingViolation) return RewriteInstead();
    if (error != kOk) return error;  // the destructor removes the new file
    if (claim != nullptr) {
      claim->MoveTo(std::move(file_), new_id);
    } else {
      static_cast<void>(file_->Close());
      file_.reset();
    }
    return kOk;
  }
  std::string_view HostPath() const override { return report_path_; }

 private:
  // The host refused the rename over the old file: the new file goes, and
  // the old one is rewritten.
  DosError RewriteInstead() {
    static_cast<void>(file_->Close());
    file_.reset();
    static_cast<void>(env_.RemoveFile(temp_));
    std::unique_ptr<PreparedReplacement> in_place;
    Failure ignored;
    if (const DosError error = PrepareInPlace(env_, target_, bytes_, &in_place, &ignored);
        error != kOk) {
      return error;
    }
    return in_place->Commit();
  }

  Env& env_;
  std::unique_ptr<File> file_;  // open until committed
  std::string temp_;
  std::string target_;
  std::string report_path_;  // target_ as a full host path
  std::optional<FileId> old_id_;
  std::vector<std::uint8_t> bytes_;
};

// Makes the temporary file beside `status`'s target, named for this
// process (`self` is its id), exclusively: never through a symbolic link planted under its
// name, never over a file. A name taken (this process's own, or one left by
// an earlier process of the same id) goes on to the next attempt.
DosError CreateTemporary(Env& env, const FileStatus& status, std::uint32_t self,
                         std::unique_ptr<File>* file, std::string* temp) {
  const std::string prefix = status.host_path.substr(0, status.base_at) + "." +
                             status.host_path.substr(status.base_at) + "." + std::to_string(self) +
                             ".";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    *temp = prefix + std::to_string(attempt) + ".tmp";
    const DosError error = env.CreateExclusive(*temp, file);
    if (error != kFileExists) return error;
  }
  return kFileExists;
}

}  // namespace

std::optional<std::uint32_t> TemporaryFileWriter(std::string_view entry, std::string_view base) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() < 1 + base.size() + 1 + kSuffix.size()) return std::nullopt;
  if ((entry[0] != '.' && entry[0] != '~') ||
      !EqualIgnoringAsciiCase(entry.substr(1, base.size()), base) ||
      entry[1 + base.size()] != '.' ||
      !EqualIgnoringAsciiCase(entry.substr(entry.size() - kSuffix.size()), kSuffix)) {
    return std::nullopt;
  }
  std::string_view middle = entry.substr(2 + base.size());
  middle.remove_suffix(kSuffix.size());
  const std::size_t dot = middle.find('.');
  const std::optional<std::uint64_t> id =
      ParseNumber(middle.substr(0, dot), std::numeric_limits<std::uint32_t>::max());
  if (!id || *id == 0) return std::nullopt;
  if (dot != std::string_view::npos &&
      !ParseNumber(middle.substr(dot + 1), std::numeric_limits<std::uint32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*id);
}

DosError PrepareReplacement(Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why) {
  FileStatus status;
  DosError error = env.Inspect(name, &status);
  if (error == kOk && (status.host_path.empty() || status.base_at >= status.host_path.size())) {
    error = kPathNotFound;
  }
  if (error != kOk) {
    out->reset();
    if (why != nullptr) *why = FailureOn(env, error, "abrir", name);
    return error;
  }
  return PrepareReplacement(env, status, bytes, out, why);
}

DosError PrepareReplacement(Env& env, const FileStatus& status, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why) {
  Failure ignored;
  if (why == nullptr) why = &ignored;
  *why = Failure{};
  out->reset();
  if (status.host_path.empty() || status.base_at >= status.host_path.size()) {
    *why = FailureOf(kPathNotFound, "abrir", status.host_path);
    return kPathNotFound;
  }
  const std::string& target = status.host_path;
  if (status.exists) {
    // A rename would silently replace a read-only file.
    if (status.is_dir || status.read_only || !status.writable) {
      *why = FailureOn(env, kAccessDenied, "escribir", target);
      return kAccessDenied;
    }
    if (status.links > 1) return PrepareInPlace(env, target, bytes, out, why);
  }

  const std::uint32_t self = env.ProcessId();
  RemoveStaleTemporaries(env, target.substr(0, status.base_at),
                         std::string_view(target).substr(status.base_at), self);
  std::unique_ptr<File> file;
  std::string temp;
  if (const DosError error = CreateTemporary(env, status, self, &file, &temp); error != kOk) {
    // A directory that cannot take a new file (the board user may write the
    // file but not its directory): the writable old file is rewritten.
    if (status.exists && error == kAccessDenied)
      return PrepareInPlace(env, target, bytes, out, why);
    *why = FailureOn(env, error, "crear", temp);
    return error;
  }
  DosError error = WriteAll(*file, bytes);
  if (error == kOk) error = file->Sync();
  const char* step = "escribir";
  if (error == kOk && status.exists) {
    step = "copiar los atributos a";
    error = env.CopyAttributes(target, *file);
    if (error == kAccessDenied) {
      // The new file could not carry everything the old one does.
      static_cast<void>(file->Close());
      static_cast<void>(env.RemoveFile(temp));
      return PrepareInPlace(env, target, bytes, out, why);
    }
  }
  if (error != kOk) {
    static_cast<void>(file->Close());
    static_cast<void>(env.RemoveFile(temp));
    *why = FailureOn(env, error, step, temp);
    return error;
  }
  std::optional<FileId> old_id;
  if (status.exists) old_id = status.id;
  *out = std::make_unique<RenameOver>(env, std::move(file), temp, target, old_id, bytes);
  return kOk;
}

DosError ReplaceFileContents(Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
                             Failure* why) {
  std::unique_ptr<PreparedReplacement> prepared;
  if (const DosError error = PrepareReplacement(env, name, bytes, &prepared, why); error != kOk) {
    return error;
  }
  const DosError error = prepared->Commit();
  if (error != kOk && why != nullptr)
    *why = FailureOf(error, "guardar", std::string(prepared->HostPath()));
  return error;
}

}  // namespace platform
