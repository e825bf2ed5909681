// The posting seam: the one interface through which the run posts a
// message, whatever the format of the base the configuration names. The
// formats (hudson/, jam/) implement it; app/open_message_base.h chooses one.
#ifndef VOCERAL_POSTING_MESSAGE_BASE_H_
#define VOCERAL_POSTING_MESSAGE_BASE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"
#include "posting/message.h"

namespace posting {

// The public status numbers of a posting (the console line and the exit
// code do not tell them apart; the trace and the reason do). Number 1 is
// not used.
enum PostStatus : std::uint16_t {
  kPosted = 0,
  // The base's counters file (Hudson MSGINFO.BBS) is missing or a step on
  // it failed; also the journal could not be written or removed, or a
  // journal of an interrupted update was kept.
  kInfoFailed = 2,
  kIndexFailed = 3,           // the message index (MSGIDX.BBS)
  kHeaderFailed = 4,          // the message headers (MSGHDR.BBS)
  kTextFailed = 5,            // the text (MSGTXT.BBS); also: the text file is full
  kRecipientIndexFailed = 6,  // the recipient index (MSGTOIDX.BBS)
  kLockRefused = 7,           // another program holds the base's lock
  kInvalidRequest = 8,        // a board or a line count the base cannot take
};

struct PostResult {
  PostResult() = default;
  PostResult(std::uint16_t status_, std::uint32_t number_, platform::Failure reason_)
      : status(status_), number(number_), reason(std::move(reason_)) {}

  std::uint16_t status = kPosted;
  // The number the new message got (valid when posted).
  std::uint32_t number = 0;
  // Why it failed: set for every status but kPosted.
  platform::Failure reason;
  // Posted, but the journal could not be removed at the commit point: the
  // posting stands (the next run that finds the journal keeps it), and this
  // says why, for the sysop.
  platform::Failure journal_left;
};

// The record a posting run stores with its posting (its new schedule, a
// whole VOCERAL.CFG), so that a posting and its record are never parted:
// the base journals its host path and bytes, and stores it after the base
// is synced and before the journal's removal, the commit point (journal.h).
class PostingRecord {
 public:
  virtual ~PostingRecord() = default;
  // The full host path of the configuration the record is stored in, and
  // its whole new content.
  virtual std::string HostPath() const = 0;
  virtual std::span<const std::uint8_t> Bytes() const = 0;
  // Stores the record durably. Called at most once, under the base's lock;
  // a failure fails the posting (it is rolled back) unless the file holds
  // the record all the same, *why naming it.
  virtual platform::DosError Commit(platform::Failure* why) = 0;
};

// Where the formats write their trace lines. A sink may drop them (tracing
// off) and may raise FatalIoError when it cannot write one.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Trace(std::string_view line) = 0;
};

// A sink that drops every line.
class NoTrace final : public TraceSink {
 public:
  void Trace(std::string_view /*line*/) override {}
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;
  // Appends `message` to the base; with a `record`, commits it with the
  // posting (see PostingRecord). A failure that no status covers (a base
  // file that cannot be opened, ...) raises platform::FatalIoError; every
  // other way out returns. A termination request pending before the base
  // is locked may end the call with RunExit, with nothing written.
  [[nodiscard]] virtual PostResult Post(const Message& message, PostingRecord* record) = 0;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_MESSAGE_BASE_H_
