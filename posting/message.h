// The message a posting hands to a message base, as a value: the header
// fields and the text, in no format's layout. Each format stores it its
// own way (Hudson: a header record and text blocks, the identification as
// a kludge line; JAM: a header with subfields).
//
// Text is code page 437 bytes. Lines are given WITHOUT their line end; a
// format adds what it stores between lines (Hudson and JAM: a carriage
// return after each).
#ifndef VOCERAL_POSTING_MESSAGE_H_
#define VOCERAL_POSTING_MESSAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace posting {

// A FidoNet-style address zone:net/node, each the full 16-bit value (a
// format whose field is narrower cuts it when it stores it).
struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

struct Message {
  std::string from;
  std::string to;
  std::string subject;
  std::string date;  // "MM-DD-YY"
  std::string time;  // "HH:MM"
  std::uint16_t board = 0;
  std::uint8_t attributes = 0;  // the Hudson message attribute bits
  NetAddress orig;
  NetAddress dest;
  // The identification of the posting program ("Kavrix 4.1"), stored as a
  // "PID:" kludge line or subfield; empty: none.
  std::string program_id;
  // The serial of the message's MSGID ("zone:net/node 0123abcd", the serial
  // as 8 hex digits), allocated by the caller so that no two messages of
  // one origin address share it (app/msgid_serial.h). A format that stores
  // no MSGID (Hudson) ignores it.
  std::uint32_t msgid_serial = 0;
  // Whether a format whose stored text the DOS program fixed (Hudson) adds
  // the character set kludge "CHRS: CP437 2" after the identification;
  // formats without that contract (JAM) always store it.
  bool charset_kludge = false;
  // The body, one entry per line.
  std::vector<std::string> text;
  // The tear line ("--- ...") and the origin line (" * Origin: ..."),
  // stored after the body in that order; empty: none.
  std::string tear_line;
  std::string origin_line;
  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_MESSAGE_H_
