#include "platform/file_replacement.h"

#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_claim.h"

namespace platform {
namespace {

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

// Makes the temporary file beside `status`'s target (".NAME.tmp"),
// exclusively: never through a symbolic link planted under its name, never
// over a file. The name taken is a temporary of a store that never reached
// its rename: with the claim held (`claim_held`) its writer is gone, and it
// is removed and the name taken again; without the claim it may be another
// writer's at work, and is left alone (kFileExists).
DosError CreateTemporary(Env& env, const FileStatus& status, bool claim_held,
                         std::unique_ptr<File>* file, std::string* temp) {
  *temp = status.host_path.substr(0, status.base_at) + "." +
          status.host_path.substr(status.base_at) + ".tmp";
  DosError error = env.CreateExclusive(*temp, file);
  if (error == kFileExists && claim_held) {
    error = env.RemoveFile(*temp);
    if (error == kOk) error = env.CreateExclusive(*temp, file);
  }
  return error;
}

}  // namespace

DosError PrepareReplacement(Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why,
                            bool claim_held) {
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
  return PrepareReplacement(env, status, bytes, out, why, claim_held);
}

DosError PrepareReplacement(Env& env, const FileStatus& status, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why,
                            bool claim_held) {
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

  std::unique_ptr<File> file;
  std::string temp;
  if (const DosError error = CreateTemporary(env, status, claim_held, &file, &temp); error != kOk) {
    // A directory that cannot take a new file (the board user may write the
    // file but not its directory): the writable old file is rewritten.
    if (status.exists && error == kAccessDenied)
      return PrepareInPlace(env, target, bytes, out, why);
    *why = FailureOn(env, error, "crear", temp);
    if (error == kFileExists) why->detail = "otro programa esta guardando el archivo";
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
                             Failure* why, bool claim_held) {
  std::unique_ptr<PreparedReplacement> prepared;
  if (const DosError error = PrepareReplacement(env, name, bytes, &prepared, why, claim_held);
      error != kOk) {
    return error;
  }
  const DosError error = prepared->Commit();
  if (error != kOk && why != nullptr)
    *why = FailureOf(error, "guardar", std::string(prepared->HostPath()));
  return error;
}

}  // namespace platform
