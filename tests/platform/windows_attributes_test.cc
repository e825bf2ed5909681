// The Windows host gives a file the hidden, system and archive attributes of
// another through the file's own handle, exactly (what the store needs so
// that a replaced VOCERAL.CFG stays hidden or system).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/host_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

TEST(WindowsAttributesTest, TheOpenFileGetsExactlyTheKeptAttributes) {
  const fs::path dir = fs::temp_directory_path() / "voceral-attributes";
  fs::create_directories(dir);
  const std::wstring from = (dir / "FROM.CFG").wstring();
  const std::wstring to = (dir / "TO.TMP").wstring();
  const std::unique_ptr<Env> env = NewHostEnv("");
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN}}) {
    SCOPED_TRACE(attributes);
    ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(dir / "FROM.CFG", std::ios::binary) << "old";
    std::ofstream(dir / "TO.TMP", std::ios::binary) << "new";
    ASSERT_TRUE(::SetFileAttributesW(from.c_str(), attributes));
    std::unique_ptr<File> file;
    ASSERT_EQ(env->Open((dir / "TO.TMP").string(), kOpenReadWrite, &file), kOk);
    EXPECT_EQ(env->CopyAttributes((dir / "FROM.CFG").string(), *file), kOk);
    ASSERT_EQ(file->Close(), kOk);
    EXPECT_EQ(::GetFileAttributesW(to.c_str()) & kKept, ::GetFileAttributesW(from.c_str()) & kKept);
  }
  ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace platform
