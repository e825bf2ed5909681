// The five open files of a base as PostMsg and the rollback of an
// interrupted update use them: their names, record sizes and statuses, the
// set of open files, and exact reads and writes at an offset. Internal to
// hudson/.
#ifndef VOCERAL_HUDSON_BASE_FILES_H_
#define VOCERAL_HUDSON_BASE_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door_kit.h"
#include "hudson/journal.h"
#include "hudson/post_msg.h"
#include "hudson/records.h"
#include "platform/env.h"
#include "platform/record_file.h"

namespace hudson {

enum BaseFileIndex { kInfo, kIdx, kHdr, kTxt, kToIdx, kBaseFileCount };

struct BaseFileSpec {
  const char* file_name;   // appended to the base directory
  const char* trace_name;  // in rollback trace lines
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
  BaseFiles(const doorkit::DoorKit& kit, std::string_view base_dir)
      : kit_(kit), base_dir_(base_dir) {}

  // Opens one file with the kit's open mode; failure is fatal.
  void Open(BaseFileIndex i) {
    std::unique_ptr<platform::File> file;
    platform::CheckIo(kit_.env->Open(base_dir_ + kBaseFiles[i].file_name, kit_.file_mode, &file));
    files_[i].emplace(std::move(file), kBaseFiles[i].record_size);
  }
  platform::RecordFile& operator[](BaseFileIndex i) { return *files_[i]; }
  std::string JournalPath() const { return base_dir_ + kJournalFileName; }

  // Closes one file; failure is fatal.
  void Close(BaseFileIndex i) {
    const platform::DosError error = files_[i]->Close();
    files_[i].reset();
    platform::CheckIo(error);
  }
  void CloseIgnoringErrors(BaseFileIndex i) {
    if (!files_[i]) return;
    // Only on the way out of a failed or refused call, whose status or
    // exception is what the caller is told.
    static_cast<void>(files_[i]->Close());
    files_[i].reset();
  }

 private:
  const doorkit::DoorKit& kit_;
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

// Writes all of `bytes` at `offset`; kShortWrite when the host stores less.
inline platform::DosError WriteAt(platform::File& file, std::uint64_t offset,
                                  std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  platform::DosError error = file.Seek(offset);
  if (error == platform::kOk) error = file.Write(bytes, &put);
  if (error == platform::kOk && put != bytes.size()) error = platform::kShortWrite;
  return error;
}

}  // namespace hudson

#endif  // VOCERAL_HUDSON_BASE_FILES_H_
