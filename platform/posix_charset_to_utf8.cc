#include <errno.h>
#include <iconv.h>

#include <array>

#include "platform/charset_to_utf8.h"

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor, closed at the end of its scope.
class IconvToUtf8 {
 public:
  explicit IconvToUtf8(const std::string& from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
  IconvToUtf8(const IconvToUtf8&) = delete;
  IconvToUtf8& operator=(const IconvToUtf8&) = delete;
  ~IconvToUtf8() {
    if (ok()) ::iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

DosError ConvertToUtf8(std::string_view charset, std::string_view text, std::string* utf8) {
  const IconvToUtf8 converter{std::string(charset)};
  if (charset.empty() || !converter.ok()) return kInvalidFunction;
  std::string input(text);
  char* in = input.data();
  std::size_t in_left = input.size();
  std::string out;
  std::array<char, 4096> buffer;
  // in == nullptr: the last round, which returns a stateful set to its
  // initial state.
  for (bool flushing = false;;) {
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t result = flushing
                                   ? ::iconv(converter.get(), nullptr, nullptr, &out_ptr, &out_left)
                                   : ::iconv(converter.get(), &in, &in_left, &out_ptr, &out_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer.data(), static_cast<std::size_t>(out_ptr - buffer.data()));
    if (error == E2BIG) continue;
    if (error == EILSEQ || error == EINVAL) {
      // A sequence the set does not define, or one the end cuts short.
      out += kReplacement;
      const std::size_t skip = error == EILSEQ ? 1 : in_left;
      in += skip;
      in_left -= skip;
      continue;
    }
    if (flushing || error != 0) break;
    flushing = true;
  }
  *utf8 = std::move(out);
  return kOk;
}

}  // namespace platform
