// The five open files of a base as PostMsg uses them: their names, record
// sizes and statuses, the set of open files, and exact reads at an offset.
// Internal to hudson/.
#ifndef VOCERAL_HUDSON_BASE_FILES_H_
#define VOCERAL_HUDSON_BASE_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/post_msg.h"
#include "hudson/records.h"
#include "platform/env.h"
#include "platform/record_file.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"

namespace hudson {

enum BaseFileIndex { kInfo, kIdx, kHdr, kTxt, kToIdx, kBaseFileCount };

struct BaseFileSpec {
  const char* file_name;   // appended to the base directory
  const char* trace_name;  // in trace lines
  std::size_t record_size;
  PostStatus status;  // when it is missing or one of its steps fails
};

inline constexpr std::array<BaseFileSpec, kBaseFileCount> kBaseFiles = {{
    {kBaseFileNames[0], "MsgInfo.BBS", MsgInfoRecord::kSize, kMsgInfoFailed},
    {kBaseFileNames[1], "MsgIdx.BBS", MsgIdxRecord::kSize, kMsgIdxFailed},
    {kBaseFileNames[2], "MsgHdr.BBS", MsgHdrRecord::kSize, kMsgHdrFailed},
    {kBaseFileNames[3], "MsgTxt.BBS", MsgTxtBlock::kSize, kMsgTxtFailed},
    {kBaseFileNames[4], "MsgToIdx.BBS", MsgToIdxRecord::kSize, kMsgToIdxFailed},
}};

inline constexpr std::array<BaseFileIndex, 4> kAppendedFiles = {kIdx, kHdr, kTxt, kToIdx};

// The five files of the base. Files still open when this goes away are
// closed, ignoring errors.
class BaseFiles {
 public:
  BaseFiles(platform::Env& env, std::string_view base_dir) : env_(env), base_dir_(base_dir) {}

  // Opens one file for reading and writing; failure is fatal.
  void Open(BaseFileIndex i) {
    std::unique_ptr<platform::File> file;
    const std::string name = Name(i);
    platform::CheckIo(env_.Open(name, platform::kOpenReadWrite, &file), "abrir", name);
    files_[i].emplace(std::move(file), kBaseFiles[i].record_size);
  }
  platform::RecordFile& operator[](BaseFileIndex i) { return *files_[i]; }
  std::string Name(BaseFileIndex i) const { return base_dir_ + kBaseFiles[i].file_name; }
  std::string JournalPath() const { return base_dir_ + posting::kJournalFileName; }

  // The open files as the journal's entries name them.
  std::vector<posting::JournalTarget> Targets() {
    std::vector<posting::JournalTarget> targets;
    for (int i = kInfo; i < kBaseFileCount; ++i) {
      if (!files_[i]) continue;
      targets.push_back({kBaseFiles[i].file_name, kBaseFiles[i].trace_name, &files_[i]->file()});
    }
    return targets;
  }

  // Closes one file; failure is fatal.
  void Close(BaseFileIndex i) {
    const platform::DosError error = files_[i]->Close();
    files_[i].reset();
    platform::CheckIo(error, "cerrar", Name(i));
  }
  // Closes one file and returns what the close answered.
  platform::DosError CloseReporting(BaseFileIndex i) {
    const platform::DosError error = files_[i]->Close();
    files_[i].reset();
    return error;
  }
  void CloseIgnoringErrors(BaseFileIndex i) {
    if (!files_[i]) return;
    // Only on the way out of a failed or refused call, whose status or
    // exception is what the caller is told.
    static_cast<void>(files_[i]->Close());
    files_[i].reset();
  }

 private:
  platform::Env& env_;
  std::string base_dir_;
  std::array<std::optional<platform::RecordFile>, kBaseFileCount> files_;
};

// Reads `n` bytes at `offset` of `file`; any failure, a short read
// included, is fatal.
inline std::vector<std::uint8_t> ReadExactly(platform::File& file, std::uint64_t offset,
                                             std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::size_t got = 0;
  platform::CheckIo(file.Seek(offset));
  platform::CheckIo(file.Read(bytes, &got));
  if (got != n) throw platform::FatalIoError(platform::kShortRead);
  return bytes;
}

}  // namespace hudson

#endif  // VOCERAL_HUDSON_BASE_FILES_H_
