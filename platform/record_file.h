// A file of fixed-size records over a File, with the semantics of a typed
// file of the Pascal runtime: record n starts at byte n * record_size; a read
// that finds fewer bytes than a record fails with kShortRead (100), a write
// that stores fewer bytes fails with kShortWrite (101); the record count is
// the file's length divided by the record size, rounded down; the end-of-file
// test is the host's.
#ifndef VOCERAL_PLATFORM_RECORD_FILE_H_
#define VOCERAL_PLATFORM_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/dos_error.h"
#include "platform/env.h"

namespace platform {

class RecordFile {
 public:
  RecordFile(std::unique_ptr<File> file, std::size_t record_size)
      : owned_(std::move(file)), file_(owned_.get()), record_size_(record_size) {}
  // Borrows `file`, which must outlive it.
  RecordFile(File& file, std::size_t record_size) : file_(&file), record_size_(record_size) {}

  std::size_t record_size() const { return record_size_; }
  File& file() { return *file_; }
  bool is_open() const { return file_ != nullptr; }

  // Reads one record (record.size() must equal record_size()).
  DosError Read(std::span<std::uint8_t> record) {
    std::size_t got = 0;
    const DosError error = file_->Read(record, &got);
    if (error != kOk) return error;
    return got == record.size() ? kOk : kShortRead;
  }
  // Writes one record (record.size() must equal record_size()).
  DosError Write(std::span<const std::uint8_t> record) {
    std::size_t put = 0;
    const DosError error = file_->Write(record, &put);
    if (error != kOk) return error;
    return put == record.size() ? kOk : kShortWrite;
  }
  // Record numbers, counts and positions are 64-bit: a file of more than
  // 2^32 records (a sparse one, say) is measured and positioned exactly, so
  // positioning at its end always finds the end. A record whose byte offset
  // does not fit in 64 bits is refused with kGeneralFailure.
  DosError Seek(std::uint64_t record) {
    if (record > UINT64_MAX / record_size_) return kGeneralFailure;
    return file_->Seek(record * record_size_);
  }
  DosError RecordCount(std::uint64_t* count) {
    std::uint64_t bytes = 0;
    const DosError error = file_->Size(&bytes);
    if (error == kOk) *count = bytes / record_size_;
    return error;
  }
  // Current record number: the byte position divided by the record size.
  DosError Position(std::uint64_t* record) {
    std::uint64_t offset = 0;
    const DosError error = file_->Tell(&offset);
    if (error == kOk) *record = offset / record_size_;
    return error;
  }
  // End-of-file test of a typed file: true when the position is at or past
  // the last whole record. A file that ends in a partial record (a writer
  // that died mid-record) is at its end after its last whole record, so the
  // next append overwrites the fragment and records stay aligned.
  DosError AtEnd(bool* at_end) {
    bool end = false;
    DosError error = file_->AtEnd(&end);
    if (error != kOk || end) {
      *at_end = end;
      return error;
    }
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    if ((error = file_->Tell(&position)) != kOk) return error;
    if ((error = file_->Size(&size)) != kOk) return error;
    *at_end = position / record_size_ >= size / record_size_;
    return kOk;
  }
  // Closes the file; the object can no longer be used afterwards.
  DosError Close() {
    const DosError error = file_->Close();
    owned_.reset();
    file_ = nullptr;
    return error;
  }

 private:
  std::unique_ptr<File> owned_;
  File* file_;
  std::size_t record_size_;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_RECORD_FILE_H_
