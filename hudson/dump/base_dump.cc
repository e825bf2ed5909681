#include "hudson/dump/base_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hudson/reconcile.h"
#include "hudson/records.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"
#include "posting/listing_text.h"

namespace hudson {

namespace {

using posting::ListingErrorText;
using posting::Shown;

constexpr int kLockRetryMilliseconds = 20;

std::string Prefix(std::string_view base_dir) {
  std::string prefix(base_dir);
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  return prefix;
}

// The rest of an open file's content, from its position on.
std::string ReadRest(platform::File& file, const std::string& name) {
  std::string content;
  std::array<std::uint8_t, 16384> buffer{};
  platform::DosError error = platform::kOk;
  for (;;) {
    std::size_t got = 0;
    error = file.Read(buffer, &got);
    if (error != platform::kOk || got == 0) break;
    content.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (error != platform::kOk) {
    throw DumpError("cannot read " + name + ": " + ListingErrorText(error));
  }
  return content;
}

// Refuses a base file that is not a regular file: a FIFO would keep the
// dump waiting, a device would never end.
void CheckRegularFile(platform::Env& env, const std::string& name) {
  platform::EntryKind kind = platform::EntryKind::kRegularFile;
  if (const platform::DosError error = env.GetEntryKind(name, &kind); error != platform::kOk) {
    throw DumpError("cannot read " + name + ": " + ListingErrorText(error));
  }
  if (kind != platform::EntryKind::kRegularFile) {
    throw DumpError("cannot read " + name + ": not a regular file (a directory, FIFO or device)");
  }
}

// The records files are read whole; a larger one is refused (a sparse file
// of a tebibyte would not fit in memory).
constexpr std::uint64_t kMaxRecordFileBytes = std::uint64_t{256} << 20;

// The whole content of one records file.
std::string ReadWholeFile(platform::Env& env, const std::string& name) {
  CheckRegularFile(env, name);
  std::unique_ptr<platform::File> file;
  platform::DosError error = env.Open(name, platform::kOpenReadOnly, &file);
  std::uint64_t size = 0;
  if (error == platform::kOk) error = file->Size(&size);
  if (error == platform::kOk && size > kMaxRecordFileBytes) {
    static_cast<void>(file->Close());
    throw DumpError("cannot read " + name + ": " + std::to_string(size) +
                    " bytes, more than hudson-dump reads (" + std::to_string(kMaxRecordFileBytes) +
                    ")");
  }
  std::string content;
  std::array<std::uint8_t, 16384> buffer{};
  while (error == platform::kOk) {
    std::size_t got = 0;
    error = file->Read(buffer, &got);
    if (error != platform::kOk || got == 0) break;
    content.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (error != platform::kOk) {
    throw DumpError("cannot read " + name + ": " + ListingErrorText(error));
  }
  // Read only: a failed close loses nothing.
  static_cast<void>(file->Close());
  return content;
}

struct Base {
  std::string info;
  std::string idx;
  std::string hdr;
  // MSGTXT.BBS: its length, and the blocks the headers point at (only
  // those are read).
  std::uint64_t txt_size = 0;
  std::map<std::uint64_t, std::string> txt_blocks;
  std::string toidx;
  // VOCERAL.JNL was there while the files were read (under the lock, an
  // update that was interrupted; without it, possibly one at work).
  bool journal = false;
  // What the next posting run does with it.
  std::string journal_verdict;

  std::size_t idx_count() const { return idx.size() / MsgIdxRecord::kSize; }
  std::size_t hdr_count() const { return hdr.size() / MsgHdrRecord::kSize; }
  std::uint64_t txt_count() const { return txt_size / MsgTxtBlock::kSize; }
  // Text block `b` (all zeros when it was not read).
  MsgTxtBlock Block(std::uint64_t b) const {
    const auto it = txt_blocks.find(b);
    return it == txt_blocks.end() ? MsgTxtBlock{} : DecodeRecordAt<MsgTxtBlock>(it->second, 0);
  }
  std::size_t toidx_count() const { return toidx.size() / MsgToIdxRecord::kSize; }
  // The headers marked deleted.
  std::size_t deleted_count() const {
    std::size_t deleted = 0;
    for (std::size_t n = 0; n < hdr_count(); ++n) {
      if (DecodeRecordAt<MsgHdrRecord>(hdr, n).deleted()) ++deleted;
    }
    return deleted;
  }
};

// Takes the shared lock on MSGINFO.BBS's lock byte, waiting for a writer
// that holds it. Returns false when the file system has no byte-range locks
// (nothing is locked then).
bool LockShared(platform::Env& env, platform::File& info, const std::string& name) {
  for (int waited = 0;; waited += kLockRetryMilliseconds) {
    const platform::DosError error = info.LockRegionShared(kLockOffset, kLockLength);
    if (error == platform::kOk) return true;
    if (error == platform::kInvalidFunction) return false;
    if (error != platform::kLockViolation || waited >= kLockWaitMilliseconds) {
      throw DumpError("cannot lock " + name + ": " +
                      (error == platform::kLockViolation ? std::string("a writer holds the lock")
                                                         : ListingErrorText(error)) +
                      " (--no-lock reads without it)");
    }
    env.Sleep(kLockRetryMilliseconds);
  }
}

// A journal that another program's writes overtook: what the next posting
// run's reconcile finds and does (its lines), or that it keeps the journal.
void Foresee(platform::Env& env, const std::string& prefix, platform::File& info,
             const std::array<std::unique_ptr<platform::File>, 5>& files,
             posting::JournalExamination* ex) {
  ReconcileFiles open;
  open.files[0] = &info;
  for (std::size_t i = 1; i < files.size(); ++i) open.files[i] = files[i].get();
  open.host_path = [&](std::size_t i) {
    return env.HostPath(prefix +
                        (i < files.size() ? kBaseFileNames[i] : posting::kJournalFileName));
  };
  const ReconcilePlan plan =
      PlanReconcile(ex->journal, posting::RecordCommitted(env, ex->journal), open);
  ex->lines.insert(ex->lines.end(), plan.result.lines.begin(), plan.result.lines.end());
  if (plan.result.outcome == posting::Reconciliation::Outcome::kNotReconciled) {
    ex->lines.emplace_back("Journal kept, message base left as it is");
    ex->outcome = posting::Recovery::kKept;
    ex->reason = plan.result.reason;
  }
}

// What the next posting run (which holds the writers' lock when there is
// one) does with the journal, examined the way it examines it, on the base
// files opened read-only (MSGINFO.BBS through `info`, the handle that holds
// the shared lock: see posting/base_lock.h).
std::string JournalVerdict(platform::Env& env, const std::string& prefix, platform::File& info,
                           bool lock_held) {
  std::array<std::unique_ptr<platform::File>, 5> files;
  std::vector<posting::JournalTarget> targets;
  static constexpr std::array<const char*, 5> kTraceNames = {
      "MsgInfo.BBS", "MsgIdx.BBS", "MsgHdr.BBS", "MsgTxt.BBS", "MsgToIdx.BBS"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    platform::File* handle = &info;
    if (i > 0) {
      if (env.Open(prefix + kBaseFileNames[i], platform::kOpenReadOnly, &files[i]) !=
          platform::kOk) {
        continue;  // not a target: an entry naming it is a mismatch
      }
      handle = files[i].get();
    }
    targets.push_back({kBaseFileNames[i], kTraceNames[i], handle});
  }
  const std::string journal = prefix + posting::kJournalFileName;
  posting::JournalExamination ex =
      posting::ExamineJournal(env, journal, targets, lock_held, /*reconciles=*/true);
  if (ex.outcome == posting::Recovery::kReconciled) Foresee(env, prefix, info, files, &ex);
  for (auto& file : files) {
    // Read only: a failed close loses nothing.
    if (file) static_cast<void>(file->Close());
  }
  return posting::JournalVerdictText(ex);
}

// MSGTXT.BBS's length, and the blocks that the headers in base.hdr point at.
void ReadTextBlocks(platform::Env& env, const std::string& name, Base& base) {
  CheckRegularFile(env, name);
  std::unique_ptr<platform::File> file;
  platform::DosError error = env.Open(name, platform::kOpenReadOnly, &file);
  if (error == platform::kOk) error = file->Size(&base.txt_size);
  const std::uint64_t blocks = base.txt_size / MsgTxtBlock::kSize;
  for (std::size_t n = 0; error == platform::kOk && n < base.hdr_count(); ++n) {
    const MsgHdrRecord h = DecodeRecordAt<MsgHdrRecord>(base.hdr, n);
    const std::uint64_t end =
        std::min<std::uint64_t>(blocks, std::uint64_t{h.first_block} + h.block_count);
    for (std::uint64_t b = h.first_block; b < end && error == platform::kOk; ++b) {
      if (base.txt_blocks.count(b) != 0) continue;
      std::string block(MsgTxtBlock::kSize, '\0');
      std::size_t got = 0;
      error = file->Seek(b * MsgTxtBlock::kSize);
      if (error == platform::kOk) {
        error = file->Read({reinterpret_cast<std::uint8_t*>(block.data()), block.size()}, &got);
      }
      if (error == platform::kOk && got != block.size()) error = platform::kShortRead;
      base.txt_blocks.emplace(b, std::move(block));
    }
  }
  if (error != platform::kOk) {
    throw DumpError("cannot read " + name + ": " + ListingErrorText(error));
  }
  // Read only: a failed close loses nothing.
  static_cast<void>(file->Close());
}

// MSGINFO.BBS is read through the handle that holds the lock: closing
// another handle of it could drop the lock (posting/base_lock.h).
Base ReadBase(platform::Env& env, std::string_view base_dir, const DumpOptions& options) {
  const std::string prefix = Prefix(base_dir);
  const std::string info_name = prefix + kBaseFileNames[0];
  CheckRegularFile(env, info_name);
  std::unique_ptr<platform::File> info;
  if (const platform::DosError error = env.Open(info_name, platform::kOpenReadOnly, &info);
      error != platform::kOk) {
    throw DumpError("cannot read " + info_name + ": " + ListingErrorText(error));
  }
  std::uint64_t info_size = 0;
  if (info->Size(&info_size) == platform::kOk && info_size > kMaxRecordFileBytes) {
    throw DumpError("cannot read " + info_name + ": " + std::to_string(info_size) +
                    " bytes, more than hudson-dump reads (" + std::to_string(kMaxRecordFileBytes) +
                    ")");
  }
  const bool locked = options.lock && LockShared(env, *info, info_name);
  Base base;
  base.info = ReadRest(*info, info_name);
  base.idx = ReadWholeFile(env, prefix + kBaseFileNames[1]);
  base.hdr = ReadWholeFile(env, prefix + kBaseFileNames[2]);
  ReadTextBlocks(env, prefix + kBaseFileNames[3], base);
  base.toidx = ReadWholeFile(env, prefix + kBaseFileNames[4]);
  // Looked for under the lock too: a posting at work has a journal beside
  // its update, and only one left when no writer holds the lock tells of an
  // interrupted update.
  base.journal = JournalPresent(env, base_dir);
  if (base.journal)
    base.journal_verdict = JournalVerdict(env, prefix, *info, options.lock ? locked : true);
  // The close below releases the lock too, and a read-only file loses
  // nothing when its close fails: the content is read already.
  if (locked) static_cast<void>(info->UnlockRegion(kLockOffset, kLockLength));
  static_cast<void>(info->Close());
  return base;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string MessageName(std::size_t record, std::uint16_t number) {
  return "record " + std::to_string(record) + " (message " + std::to_string(number) + ")";
}

std::vector<std::string> Faults(const Base& base) {
  std::vector<std::string> faults;
  const auto add = [&](std::string line) { faults.push_back(std::move(line)); };

  // Whole records.
  if (base.info.size() != MsgInfoRecord::kSize) {
    add("MSGINFO.BBS is " + std::to_string(base.info.size()) + " bytes, not one record of 406");
  }
  const struct {
    const char* name;
    std::uint64_t bytes;
    std::size_t size;
  } sized[] = {{"MSGIDX.BBS", base.idx.size(), MsgIdxRecord::kSize},
               {"MSGHDR.BBS", base.hdr.size(), MsgHdrRecord::kSize},
               {"MSGTXT.BBS", base.txt_size, MsgTxtBlock::kSize},
               {"MSGTOIDX.BBS", base.toidx.size(), MsgToIdxRecord::kSize}};
  for (const auto& f : sized) {
    if (f.bytes % f.size != 0) {
      add(std::string(f.name) + " is " + std::to_string(f.bytes) +
          " bytes, not a whole number of " + std::to_string(f.size) + "-byte records");
    }
  }

  // The parallel files and the message count.
  const MsgInfoRecord info = DecodeRecordAt<MsgInfoRecord>(base.info, 0);
  const std::size_t messages = base.hdr_count();
  if (base.idx_count() != messages || base.toidx_count() != messages) {
    add("record counts differ: MSGIDX.BBS " + std::to_string(base.idx_count()) + ", MSGHDR.BBS " +
        std::to_string(messages) + ", MSGTOIDX.BBS " + std::to_string(base.toidx_count()));
  }
  // The counters count the messages not deleted.
  const std::size_t deleted = base.deleted_count();
  if (info.total_messages != messages - deleted) {
    add("MSGINFO.BBS counts " + std::to_string(info.total_messages) +
        " messages, MSGHDR.BBS holds " + std::to_string(messages - deleted) +
        (deleted == 0 ? "" : " not deleted"));
  }

  // Record by record; board counts; text blocks.
  std::array<std::size_t, kBoardCount> board_headers{};
  const std::uint64_t txt_blocks = base.txt_count();
  // The owner of each block a header points at (only those).
  std::map<std::uint64_t, std::size_t> block_owner;
  for (std::size_t n = 0; n < messages; ++n) {
    const MsgHdrRecord h = DecodeRecordAt<MsgHdrRecord>(base.hdr, n);
    const std::string who = MessageName(n, h.message_number);
    // A deleted message's index record may carry the deleted number, its
    // recipient index record the deleted name.
    if (n < base.idx_count()) {
      const MsgIdxRecord idx = DecodeRecordAt<MsgIdxRecord>(base.idx, n);
      const bool number_fits = idx.message_number == h.message_number ||
                               (h.deleted() && idx.message_number == kDeletedIndexNumber);
      if (!number_fits || idx.board != h.board) {
        add(who + ": MSGIDX.BBS says message " + std::to_string(idx.message_number) + " on board " +
            std::to_string(idx.board) + ", MSGHDR.BBS message " + std::to_string(h.message_number) +
            " on board " + std::to_string(h.board));
      }
    }
    if (n < base.toidx_count()) {
      const MsgToIdxRecord to = DecodeRecordAt<MsgToIdxRecord>(base.toidx, n);
      if (to.to_name.view() != h.to_name.view() &&
          !(h.deleted() && to.to_name.view() == kDeletedRecipient)) {
        add(who + ": MSGTOIDX.BBS names " + Quoted(to.to_name.view()) + ", MSGHDR.BBS " +
            Quoted(h.to_name.view()));
      }
    }
    if (h.board < 1 || h.board > kBoardCount) {
      add(who + ": board " + std::to_string(h.board) + " outside 1 to 200");
    } else if (!h.deleted()) {
      ++board_headers[h.board - 1];
    }
    if (h.message_number > info.highest_message) {
      add(who + ": number above the highest message number " +
          std::to_string(info.highest_message));
    }
    const std::uint64_t first = h.first_block;
    const std::uint64_t end = first + h.block_count;
    if (end > txt_blocks) {
      add(who + ": text blocks " + std::to_string(first) + " to " + std::to_string(end - 1) +
          " lie beyond the " + std::to_string(txt_blocks) + " blocks of MSGTXT.BBS");
    }
    for (std::uint64_t b = first; b < end && b < txt_blocks; ++b) {
      if (const auto owner = block_owner.find(b); owner != block_owner.end()) {
        const std::size_t other = owner->second;
        add(who + ": text block " + std::to_string(b) + " also belongs to " +
            MessageName(other, DecodeRecordAt<MsgHdrRecord>(base.hdr, other).message_number));
        break;
      }
      block_owner[b] = n;
    }
  }
  for (int b = 1; b <= kBoardCount; ++b) {
    const std::size_t counted = info.board_totals[static_cast<std::size_t>(b - 1)];
    const std::size_t held = board_headers[static_cast<std::size_t>(b - 1)];
    if (counted != held) {
      add("board " + std::to_string(b) + ": MSGINFO.BBS counts " + std::to_string(counted) +
          ", MSGHDR.BBS holds " + std::to_string(held) + (deleted == 0 ? "" : " not deleted"));
    }
  }
  return faults;
}

// Message text for a terminal, indented, one listed line per CR (Shown).
std::string ShowText(std::string_view text) { return "    | " + Shown(text, true) + "\n"; }

std::string Address(std::uint8_t zone, std::uint16_t net, std::uint16_t node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::string Hex2(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

void DumpMessages(const Base& base, std::string* out) {
  const std::uint64_t txt_blocks = base.txt_count();
  for (std::size_t n = 0; n < base.hdr_count(); ++n) {
    const MsgHdrRecord h = DecodeRecordAt<MsgHdrRecord>(base.hdr, n);
    std::string text;
    for (std::uint64_t b = h.first_block; b < std::uint64_t{h.first_block} + h.block_count; ++b) {
      if (b >= txt_blocks) break;
      text += base.Block(b).text.view();
    }
    *out += "\nMessage " + std::to_string(h.message_number) + " (record " + std::to_string(n) +
            "), board " + std::to_string(h.board) + (h.deleted() ? ", deleted" : "") + "\n";
    // Header fields as the text is shown: nothing in them drives the
    // terminal.
    *out += "  From:       " + Shown(h.from_name.view()) + "\n";
    *out += "  To:         " + Shown(h.to_name.view()) + "\n";
    *out += "  Subject:    " + Shown(h.subject.view()) + "\n";
    *out += "  Posted:     " + Shown(h.post_date.view()) + " " + Shown(h.post_time.view()) + "\n";
    *out += "  Origin:     " + Address(h.orig_zone, h.orig_net, h.orig_node) +
            "   Destination: " + Address(h.dest_zone, h.dest_net, h.dest_node) + "\n";
    *out += "  Attributes: message " + Hex2(h.message_attributes) + ", network " +
            Hex2(h.net_attributes) + "\n";
    *out += "  Text:       first block " + std::to_string(h.first_block) + ", " +
            std::to_string(h.block_count) + " block(s), " + std::to_string(text.size()) +
            " bytes\n";
    if (!text.empty()) *out += ShowText(text);
  }
}

}  // namespace

std::vector<std::string> CheckBase(platform::Env& env, std::string_view base_dir,
                                   const DumpOptions& options) {
  return Faults(ReadBase(env, base_dir, options));
}

bool JournalPresent(platform::Env& env, std::string_view base_dir) {
  return env.FindFirst(Prefix(base_dir) + posting::kJournalFileName) == platform::kOk;
}

bool DumpBase(platform::Env& env, std::string_view base_dir, std::string* out,
              const DumpOptions& options) {
  const Base base = ReadBase(env, base_dir, options);
  const MsgInfoRecord info = DecodeRecordAt<MsgInfoRecord>(base.info, 0);

  std::string dump =
      "Message base " + (base_dir.empty() ? std::string(".") : std::string(base_dir)) + "\n";
  dump += "MSGINFO.BBS: lowest " + std::to_string(info.lowest_message) + ", highest " +
          std::to_string(info.highest_message) + ", total " + std::to_string(info.total_messages) +
          "\n";
  dump += "Board totals:";
  bool any = false;
  for (int b = 1; b <= kBoardCount; ++b) {
    const std::uint16_t count = info.board_totals[static_cast<std::size_t>(b - 1)];
    if (count == 0) continue;
    dump += (any ? ", " : " ") + std::string("board ") + std::to_string(b) + ": " +
            std::to_string(count);
    any = true;
  }
  dump += any ? "\n" : " none\n";
  if (base.journal) {
    dump += std::string("Journal:     ") + posting::kJournalFileName +
            " present: " + base.journal_verdict + "\n";
  }
  DumpMessages(base, &dump);

  const std::vector<std::string> faults = Faults(base);
  if (faults.empty()) {
    const std::size_t deleted = base.deleted_count();
    dump += "\nConsistent: " + std::to_string(base.hdr_count()) + " message(s)" +
            (deleted == 0 ? "" : " (" + std::to_string(deleted) + " deleted)") + ", " +
            std::to_string(base.txt_count()) + " text block(s)\n";
  } else {
    dump += "\nNOT consistent: " + std::to_string(faults.size()) + " fault(s)\n";
    for (const std::string& fault : faults) dump += "  - " + fault + "\n";
  }
  *out += dump;
  return faults.empty();
}

}  // namespace hudson
