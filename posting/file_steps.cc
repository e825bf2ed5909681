/*
 * Moves an open file to an offset and makes one read or write there, turning a transfer that
 * succeeds but comes up short into an error.
 */
#include "posting/file_steps.h"

namespace posting {

platform::DosError ReadExactlyAt(platform::File& file, std::uint64_t offset, std::size_t n,
                                 std::vector<std::uint8_t>* bytes) {
  bytes->assign(n, 0);
  std::size_t got = 0;
  platform::DosError error = file.Seek(offset);
  if (error == platform::kOk) error = file.Read(*bytes, &got);
  // The count is compared only after a successful read, so an earlier seek or read error reaches
  // the caller unchanged.
  if (error == platform::kOk && got != n) error = platform::kShortRead;
  return error;
}

platform::DosError WriteExactlyAt(platform::File& file, std::uint64_t offset,
                                  std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  platform::DosError error = file.Seek(offset);
  if (error == platform::kOk) error = file.Write(bytes, &put);
  if (error == platform::kOk && put != bytes.size()) error = platform::kShortWrite;
  return error;
}

}  // namespace posting
