#include "posting/listing_text.h"

namespace posting {

void AppendShown(std::string& out, unsigned char c) {
  if (c < 0x20) {
    out += '^';
    out += static_cast<char>(c + '@');
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    out += static_cast<char>(c);
  }
}

std::string Shown(std::string_view bytes, bool lines) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (lines && c == '\r') {
      out += i + 1 < bytes.size() ? "\n    | " : "";
    } else {
      AppendShown(out, c);
    }
  }
  return out;
}

std::string ListingErrorText(platform::DosError error) {
  switch (error) {
    case platform::kFileNotFound:
      return "file not found";
    case platform::kPathNotFound:
      return "path not found";
    case platform::kAccessDenied:
      return "access denied";
    case platform::kReadFault:
      return "read fault";
    default:
      return "DOS error " + std::to_string(platform::DosNumber(error));
  }
}

}  // namespace posting
