#include "platform/posix_running_image.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dos_error_map.h"

namespace platform {
namespace {

// A run of the file's bytes that is mapped, unchanged, in the running image.
struct MappedRun {
  std::uint64_t offset;
  std::uint64_t length;
  const std::uint8_t* bytes;
};

// True when the loader patches the code of the object in place (DT_TEXTREL,
// or DF_TEXTREL in DT_FLAGS): its read-only segments then differ from the
// file.
bool HasTextRelocations(const dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader's own address.
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// dl_iterate_phdr's callback: the first object it visits is the main
// program, whose loaded read-only segments are collected; then it stops.
int CollectMainProgram(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* runs = static_cast<std::vector<MappedRun>*>(data);
  if (HasTextRelocations(*info)) return 1;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    if (header.p_filesz == 0 || header.p_filesz > header.p_memsz) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader's own address.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + header.p_vaddr);
    runs->push_back({header.p_offset, header.p_filesz, bytes});
  }
  return 1;
}

// The mapped runs, in file order and apart from one another: the loaded
// segments come in the program header table's order, by address, which is
// their order in the file too; one that starts before the last one ends, or
// reaches past the file's `size`, is left to be read from the file.
std::vector<MappedRun> MappedRuns(std::uint64_t size) {
  std::vector<MappedRun> found;
  if (kRunningImageInPlace) dl_iterate_phdr(CollectMainProgram, &found);
  std::vector<MappedRun> runs;
  std::uint64_t covered = 0;
  for (const MappedRun& run : found) {
    if (run.offset < covered || run.offset > size || run.length > size - run.offset) continue;
    runs.push_back(run);
    covered = run.offset + run.length;
  }
  return runs;
}

class RunningImage : public ProgramImage {
 public:
  RunningImage(UniqueFd file, std::uint64_t size, std::vector<MappedRun> runs)
      : file_(std::move(file)), size_(size), runs_(std::move(runs)) {}

  std::uint64_t size() const override { return size_; }

  DosError Read(std::uint64_t offset, std::uint64_t length, const PieceSink& take) override {
    if (offset > size_ || length > size_ - offset) return kGeneralFailure;
    const std::uint64_t end = offset + length;
    std::uint64_t at = offset;
    for (const MappedRun& run : runs_) {
      const std::uint64_t run_end = run.offset + run.length;
      if (run_end <= at) continue;
      if (run.offset >= end) break;
      if (run.offset > at) {
        if (const DosError error = ReadFromFile(at, run.offset, take); error != kOk) return error;
        at = run.offset;
      }
      const std::uint64_t stop = std::min(end, run_end);
      take({run.bytes + (at - run.offset), static_cast<std::size_t>(stop - at)});
      at = stop;
    }
    return ReadFromFile(at, end, take);
  }

 private:
  // Reads [from, to) from the file in blocks.
  DosError ReadFromFile(std::uint64_t from, std::uint64_t to, const PieceSink& take) {
    // Filled by pread before any byte of it is handed on.
    std::array<std::uint8_t, 8192> block;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    while (from < to) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - from));
      const ssize_t got = ::pread(file_.get(), block.data(), want, static_cast<off_t>(from));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return DosErrorFromErrno(errno, HostOp::kRead);
      // Shorter than it was: the file changed under the reading.
      if (got == 0) return kReadFault;
      take({block.data(), static_cast<std::size_t>(got)});
      from += static_cast<std::uint64_t>(got);
    }
    return kOk;
  }

  UniqueFd file_;
  std::uint64_t size_;
  std::vector<MappedRun> runs_;
};

}  // namespace

DosError OpenRunningImage(UniqueFd file, std::unique_ptr<ProgramImage>* image) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return DosErrorFromErrno(errno, HostOp::kOpen);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  *image = std::make_unique<RunningImage>(std::move(file), size, MappedRuns(size));
  return kOk;
}

}  // namespace platform
