// The advertisement file as message lines: its bytes decoded into at most
// kMaxAdvertisementLines lines of code page 437, each cut to kMaxLineText
// characters.
//
// Line ends: a carriage return, and one line feed right after it, end a line;
// where the host's text files end their lines with a line feed alone
// (Env::LoneLineFeedEndsLine, on Linux), a lone line feed ends a line too,
// else it is an ordinary character of the line (the DOS rule). Byte 26
// (Ctrl-Z) ends the text; a last line without a line end counts.
//
// Character set: a text that starts with the UTF-8 byte-order mark (which is
// dropped), or is valid UTF-8 and holds at least one multi-byte sequence, is
// converted with the folding of typed text (platform::FoldUtf8ToCp437): each
// character to its code page 437 byte, a Latin letter that code page 437
// lacks to its base letter ("\u00C1" -> 'A'), a typographic quote or dash to
// its ASCII look-alike, a character whose glyph sits on a control byte to
// its printable stand-in, any other character to "?", and so is each
// malformed byte (a text with the mark need not be valid UTF-8). Every other
// text is taken byte for byte as code page 437.
//
// A named character set (--ad-charset) replaces that rule: code page 437
// (platform::IsCp437CharsetName) takes every text byte for byte; any other set is converted
// to UTF-8 by the host (platform/charset_to_utf8.h) and folded as a UTF-8
// text. Line ends and Ctrl-Z are found in the file's own bytes, so the set
// must keep ASCII where it is (CheckAdCharset).
#ifndef VOCERAL_APP_ADVERTISEMENT_TEXT_H_
#define VOCERAL_APP_ADVERTISEMENT_TEXT_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/env.h"

namespace app {

inline constexpr std::size_t kMaxAdvertisementLineCount = 98;
inline constexpr std::size_t kMaxAdvertisementLineText = 79;

// Why --ad-charset=`name` cannot be used: the host knows no such set, or the
// set does not keep ASCII (UTF-16, EBCDIC, ...); nullopt when it can.
std::optional<std::string> CheckAdCharset(std::string_view name);

// What the decoding did to one line, for --preview.
struct LineNote {
  std::size_t line = 0;  // from 1
  bool cut = false;      // longer than kMaxAdvertisementLineText characters
  platform::FoldCounts fold;
};
// What the decoding did to the text, for --preview.
struct AdvertisementNotes {
  bool utf8 = false;  // converted from UTF-8 (or from the named set)
  // Taken as code page 437 by the automatic rule with bytes 0x80 and above:
  // the first line that holds one (from 1), 0 when none does.
  std::size_t first_high_byte_line = 0;
  // The lines cut or folded, in order.
  std::vector<LineNote> lines;
};

// The lines of a text, each without its line end (a pure function of the
// bytes), read in `charset` (empty: the automatic rule; a name that
// CheckAdCharset accepted). With `notes`, tells what it did there.
std::vector<std::string> DecodeAdvertisement(std::string_view bytes, bool lone_line_feed_ends_line,
                                             std::string_view charset = {},
                                             AdvertisementNotes* notes = nullptr);

// Whether DecodeAdvertisement converts `text` (the bytes before any Ctrl-Z)
// from UTF-8: it starts with the byte-order mark, or it is valid UTF-8 with
// a multi-byte character.
bool IsUtf8Advertisement(std::string_view text);

// Reads what DecodeAdvertisement needs of the open file: every byte up to
// the end of the 98th line or a Ctrl-Z, except that of a line longer than
// any 79 characters can be (79 four-byte characters) the rest is skipped,
// cut where no character is split. So a file without an end (a device) is
// read only as far as the message takes it; UTF-8 is judged on the bytes
// kept. Each block read is a check point (Env::PollTermination). Every read
// failure raises FatalIoError. With `more_lines`, tells whether text follows
// the 98th line end (anything before a Ctrl-Z or the end of the file, except
// the line feed of that line end), reading one block more when it must.
std::string ReadAdvertisementText(platform::Env& env, platform::File& file,
                                  bool lone_line_feed_ends_line, bool* more_lines = nullptr);

}  // namespace app

#endif  // VOCERAL_APP_ADVERTISEMENT_TEXT_H_
