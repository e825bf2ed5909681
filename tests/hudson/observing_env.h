// ObservingEnv: an Env wrapped around a MemEnv that notes, for every file
// operation, whether a critical update was under way, and that can play
// another process extending a file while it is being positioned: at the
// chosen end-of-file test on a file it first adds one zero record to it
// through a second handle.
#ifndef VOCERAL_TESTS_HUDSON_OBSERVING_ENV_H_
#define VOCERAL_TESTS_HUDSON_OBSERVING_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "testing/env_wrapper.h"
#include "testing/mem_env.h"

namespace hudson::test_support {

struct ObservedOp {
  std::string file;  // the name as opened
  std::string op;    // "Read", "Write", "Lock", "Close", ...
  bool critical;     // inside Begin/EndCriticalUpdate
};

// Extend `file_name` by `record_size` zero bytes just before its
// `at_end_occurrence`-th end-of-file test.
struct Extension {
  std::string file_name;  // last component, upper case as given to Open
  int at_end_occurrence = 1;
  std::size_t record_size = 0;
};

class ObservingEnv : public test_doubles::EnvWrapper {
 public:
  explicit ObservingEnv(test_doubles::MemEnv& inner) : EnvWrapper(inner), inner_(inner) {}

  void AddExtension(const Extension& e) { extensions_.push_back(Rule{e, 0}); }
  const std::vector<ObservedOp>& ops() const { return ops_; }
  int critical_depth() const { return depth_; }

  platform::DosError Open(std::string_view name, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    const platform::DosError e = inner_.Open(name, mode, file);
    if (e == platform::kOk) {
      *file = std::make_unique<ObservedFile>(*this, std::string(name), mode, std::move(*file));
    }
    return e;
  }
  void BeginCriticalUpdate() override {
    ++depth_;
    inner_.BeginCriticalUpdate();
  }
  void EndCriticalUpdate() override {
    --depth_;
    inner_.EndCriticalUpdate();
  }

 private:
  struct Rule {
    Extension extension;
    int seen;
  };

  class ObservedFile : public platform::File {
   public:
    ObservedFile(ObservingEnv& env, std::string name, platform::OpenMode mode,
                 std::unique_ptr<platform::File> inner)
        : env_(env), name_(std::move(name)), mode_(mode), inner_(std::move(inner)) {}

    platform::DosError Read(std::span<std::uint8_t> buf, std::size_t* got) override {
      Note("Read");
      return inner_->Read(buf, got);
    }
    platform::DosError Write(std::span<const std::uint8_t> buf, std::size_t* put) override {
      Note("Write");
      return inner_->Write(buf, put);
    }
    platform::DosError Seek(std::uint64_t offset) override {
      Note("Seek");
      return inner_->Seek(offset);
    }
    platform::DosError Tell(std::uint64_t* offset) override {
      Note("Tell");
      return inner_->Tell(offset);
    }
    platform::DosError Size(std::uint64_t* bytes) override {
      Note("Size");
      return inner_->Size(bytes);
    }
    platform::DosError AtEnd(bool* at_end) override {
      Note("AtEnd");
      env_.MaybeExtend(name_, mode_);
      return inner_->AtEnd(at_end);
    }
    platform::DosError Truncate(std::uint64_t bytes) override {
      Note("Truncate");
      return inner_->Truncate(bytes);
    }
    platform::DosError Sync() override { return inner_->Sync(); }
    platform::DosError Close() override {
      Note("Close");
      return inner_->Close();
    }
    platform::DosError Identity(platform::FileId* id) override { return inner_->Identity(id); }
    platform::DosError BelongsToThisUser(bool* ours) override {
      return inner_->BelongsToThisUser(ours);
    }
    platform::DosError LockRegion(std::uint32_t offset, std::uint32_t length) override {
      Note("Lock");
      return inner_->LockRegion(offset, length);
    }
    platform::DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) override {
      Note("LockShared");
      return inner_->LockRegionShared(offset, length);
    }
    platform::DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) override {
      Note("Unlock");
      return inner_->UnlockRegion(offset, length);
    }

   private:
    void Note(const char* op) { env_.ops_.push_back({name_, op, env_.depth_ > 0}); }

    ObservingEnv& env_;
    std::string name_;
    platform::OpenMode mode_;
    std::unique_ptr<platform::File> inner_;
  };

  static bool EndsWith(const std::string& name, const std::string& tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  }

  void MaybeExtend(const std::string& name, platform::OpenMode mode) {
    for (Rule& rule : extensions_) {
      if (!EndsWith(name, rule.extension.file_name)) continue;
      if (++rule.seen != rule.extension.at_end_occurrence) continue;
      std::unique_ptr<platform::File> other;
      if (inner_.Open(name, mode, &other) != platform::kOk) return;
      std::uint64_t size = 0;
      // The extension is set-up, not what a test checks: a failure shows as
      // the missing record.
      if (other->Size(&size) != platform::kOk) return;
      static_cast<void>(other->Truncate(size + rule.extension.record_size));
      static_cast<void>(other->Close());
    }
  }

  test_doubles::MemEnv& inner_;
  std::vector<Rule> extensions_;
  std::vector<ObservedOp> ops_;
  int depth_ = 0;
};

}  // namespace hudson::test_support

#endif  // VOCERAL_TESTS_HUDSON_OBSERVING_ENV_H_
