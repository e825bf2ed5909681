// EnvWrapper: an Env that passes every call on to another Env. A subclass
// overrides only the calls it changes or watches (a test double over MemEnv,
// a benchmark that reports another executable path), and everything else
// behaves exactly like the wrapped Env.
#ifndef VOCERAL_TESTING_ENV_WRAPPER_H_
#define VOCERAL_TESTING_ENV_WRAPPER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace test_doubles {
using platform::Console;
using platform::DateTime;
using platform::DosError;
using platform::EntryKind;
using platform::Env;
using platform::File;
using platform::FileId;
using platform::FileStatus;
using platform::OpenMode;

// FileWrapper: a File that passes every call on to another File it owns; a
// subclass overrides only the calls it watches or changes.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

  DosError Read(std::span<std::uint8_t> buf, std::size_t* got) override {
    return target_->Read(buf, got);
  }
  DosError Write(std::span<const std::uint8_t> buf, std::size_t* put) override {
    return target_->Write(buf, put);
  }
  DosError Seek(std::uint64_t offset) override { return target_->Seek(offset); }
  DosError Tell(std::uint64_t* offset) override { return target_->Tell(offset); }
  DosError Size(std::uint64_t* bytes) override { return target_->Size(bytes); }
  DosError AtEnd(bool* at_end) override { return target_->AtEnd(at_end); }
  DosError Truncate(std::uint64_t bytes) override { return target_->Truncate(bytes); }
  DosError Sync() override { return target_->Sync(); }
  DosError Close() override { return target_->Close(); }
  DosError Identity(FileId* id) override { return target_->Identity(id); }
  DosError BelongsToThisUser(bool* ours) override { return target_->BelongsToThisUser(ours); }
  DosError LockRegion(std::uint32_t offset, std::uint32_t length) override {
    return target_->LockRegion(offset, length);
  }
  DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) override {
    return target_->LockRegionShared(offset, length);
  }
  DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) override {
    return target_->UnlockRegion(offset, length);
  }

  // The file every call ends up at, under any further FileWrapper.
  File& innermost() {
    auto* inner = dynamic_cast<FileWrapper*>(target_.get());
    return inner != nullptr ? inner->innermost() : *target_;
  }

 private:
  std::unique_ptr<File> target_;
};

class EnvWrapper : public Env {
 public:
  // `target` must outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() { return target_; }

  DosError Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) override {
    return target_.Open(name, mode, file);
  }
  DosError Create(std::string_view name, std::unique_ptr<File>* file) override {
    return target_.Create(name, file);
  }
  DosError OpenExecutable(std::unique_ptr<File>* file) override {
    return target_.OpenExecutable(file);
  }
  DosError FindFirst(std::string_view name) override { return target_.FindFirst(name); }
  std::string HostPath(std::string_view name) override { return target_.HostPath(name); }
  // Through this wrapper's own Create.
  DosError CreateExclusive(std::string_view name, std::unique_ptr<File>* file) override {
    if (target_.FindFirst(name) == platform::kOk) return platform::kFileExists;
    return Create(name, file);
  }
  DosError GetOwnEntryKind(std::string_view name, EntryKind* kind) override {
    return target_.GetOwnEntryKind(name, kind);
  }
  DosError GetEntryKind(std::string_view name, EntryKind* kind) override {
    return target_.GetEntryKind(name, kind);
  }
  DosError Inspect(std::string_view name, FileStatus* status) override {
    return target_.Inspect(name, status);
  }
  DosError ListDirectory(std::string_view dir, std::vector<std::string>* names) override {
    return target_.ListDirectory(dir, names);
  }
  DosError RenameFile(std::string_view from, std::string_view to) override {
    return target_.RenameFile(from, to);
  }
  // The target is handed the file it made itself, under every FileWrapper.
  DosError CopyAttributes(std::string_view from, File& to) override {
    auto* wrapper = dynamic_cast<FileWrapper*>(&to);
    return target_.CopyAttributes(from, wrapper != nullptr ? wrapper->innermost() : to);
  }
  DosError ActAsOwnerOf(std::string_view name, platform::Failure* why) override {
    return target_.ActAsOwnerOf(name, why);
  }
  DosError RemoveFile(std::string_view name) override { return target_.RemoveFile(name); }
  DosError SyncEntry(std::string_view name) override { return target_.SyncEntry(name); }
  DosError GetCurrentDirectory(std::string* dir) override {
    return target_.GetCurrentDirectory(dir);
  }
  DosError SetCurrentDirectory(std::string_view dir) override {
    return target_.SetCurrentDirectory(dir);
  }
  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override {
    return target_.GetEnvironmentVariable(name);
  }
  DosError GetExecutablePath(std::string* path) override { return target_.GetExecutablePath(path); }
  DosError GetStateDirectory(std::string* dir) override { return target_.GetStateDirectory(dir); }
  DateTime Now() override { return target_.Now(); }
  void Sleep(int milliseconds) override { target_.Sleep(milliseconds); }
  Console& console() override { return target_.console(); }
  bool LoneLineFeedEndsLine() const override { return target_.LoneLineFeedEndsLine(); }
  void BeginCriticalUpdate() override { target_.BeginCriticalUpdate(); }
  void EndCriticalUpdate() override { target_.EndCriticalUpdate(); }
  void PollTermination() override { target_.PollTermination(); }

 private:
  Env& target_;
};

}  // namespace test_doubles

#endif  // VOCERAL_TESTING_ENV_WRAPPER_H_
