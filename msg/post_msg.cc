#include "msg/post_msg.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "msg/records.h"
#include "platform/dos_names.h"
#include "posting/ftn_text.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"

namespace msg {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using posting::PostResult;
using posting::TraceSink;

// Numbers tried past a name taken meanwhile before the posting gives up.
constexpr int kCreateAttempts = 16;

std::string Num(std::uint64_t value) { return std::to_string(value); }

std::string MessageName(std::uint32_t number, bool lower) {
  return Num(number) + (lower ? ".msg" : ".MSG");
}

std::string JournalName(std::uint32_t number, bool lower) {
  return Num(number) + (lower ? ".mjn" : kJournalExtension);
}

// Whether the entry `path` may be taken over from a journal: a regular
// file (not a link) of one name.
bool Adoptable(platform::Env& env, const platform::DirectoryListing& listed,
               const std::string& path) {
  platform::EntryKind kind = platform::EntryKind::kOther;
  platform::FileStatus status;
  return env.GetOwnEntryKindIn(listed, path, &kind) == kOk &&
         kind == platform::EntryKind::kRegularFile && env.Inspect(path, &status) == kOk &&
         status.links == 1;
}

// Whether the writer of the message at `path` is gone: its lock (byte 0)
// can be taken now. The journal is written under that lock, so a journal
// beside a message whose lock is free is a killed run's (or one finishing
// this moment, which the recovery under the lock then finds gone). Where
// the file system has no locks nothing tells, and the file is left alone.
bool WriterGone(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> file;
  if (env.Open(path, platform::kOpenReadWrite, &file) != kOk) return false;
  const bool gone = file->LockRegion(0, 1) == kOk;
  if (gone) static_cast<void>(file->UnlockRegion(0, 1));
  static_cast<void>(file->Close());
  return gone;
}

// Whether the journal at `path` is whole and its posting committed (the
// configuration it names holds its record: journal_recovery.h). Only reads.
bool Committed(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> file;
  if (env.Open(path, platform::kOpenReadOnly, &file) != kOk) return false;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t got = 0;
  DosError error = file->Size(&size);
  if (error == kOk && size <= posting::kMaxJournalBytes) {
    bytes.resize(static_cast<std::size_t>(size));
    error = file->Read(bytes, &got);
  }
  static_cast<void>(file->Close());
  posting::Journal journal;
  return error == kOk && got == bytes.size() &&
         posting::DecodeJournal(bytes, &journal) == posting::JournalForm::kValid &&
         posting::RecordCommitted(env, journal);
}

class MsgFormat final : public posting::BaseFormat {
 public:
  // Before the claim (Refuse) the one file is the area's directory, for what
  // asks whether the base exists (setup, --show).
  explicit MsgFormat(std::string_view base_dir)
      : base_dir_(base_dir), dir_(AreaDirectory(base_dir)) {
    std::string dir = dir_.empty() ? std::string(".") : dir_;
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    files_ = {{dir, {}, dir, posting::kInfoFailed, posting::kInfoFailed, false}};
  }

  std::span<const posting::BaseFile> Files() const override { return files_; }
  std::string Location() const override { return base_dir_; }
  posting::LockRange Lock() const override { return {0, 1}; }
  std::string LockName() const override { return "byte 0 de " + files_.at(0).entry_name; }
  std::string JournalPath() const override { return dir_ + journal_name_; }
  // The claim's listing: the one listing of the area a posting makes.
  const platform::DirectoryListing* JournalListing() const override {
    return listing_ ? &*listing_ : nullptr;
  }
  std::string MissingFileDetail() const override { return "falta el mensaje nuevo del area"; }
  std::string OpeningTrace() const override { return "Message File : " + files_.at(0).entry_name; }

  // The claim: the journal's message, or a new file made exclusively.
  std::optional<PostResult> Refuse(platform::Env& env, TraceSink& trace,
                                   const posting::Message& message) override {
    trace.Trace("Board # " + Num(message.board) + " not used: a *.MSG area is a single area");
    platform::DirectoryListing listed{dir_, {}};
    if (const DosError error = env.ListDirectory(dir_, &listed.names); error != kOk) {
      return PostResult{posting::kInfoFailed, 0,
                        Failure{error, "buscar", env.HostPath(dir_.empty() ? "." : dir_),
                                "falta el directorio del area"}};
    }
    listing_ = std::move(listed);
    const std::vector<std::string>& names = listing_->names;
    // A journal left by a run that was cut short names its message: that
    // file is this posting's (its recovery comes first).
    for (const std::string& name : names) {
      const std::optional<std::uint32_t> journal = JournalNumber(name);
      if (!journal) continue;
      for (const std::string& message_name : names) {
        if (MessageNumber(message_name) != journal || message_name.size() != name.size() ||
            !Adoptable(env, *listing_, dir_ + message_name)) {
          continue;
        }
        if (!WriterGone(env, dir_ + message_name)) {
          trace.Trace("Journal " + name + " of a posting at work");
          break;
        }
        if (Committed(env, dir_ + name)) {
          // That posting is made: its journal goes, as its recovery would
          // remove it (the file stays), and this posting takes a new file.
          trace.Trace("Journal " + name + " of a committed posting, removed");
          static_cast<void>(env.RemoveFile(dir_ + name));
          break;
        }
        std::string line = "Journal " + name;
        line.append(" names ").append(message_name);
        trace.Trace(line);
        number_ = *journal;
        Claim(message_name, name, false);
        return std::nullopt;
      }
    }
    std::uint32_t highest = 0;
    bool lower = true;
    for (const std::string& name : names) {
      const std::optional<std::uint32_t> number = MessageNumber(name);
      if (!number || *number < highest) continue;
      highest = *number;
      lower = name.back() == 'g';
    }
    trace.Trace("Highest Msg Number is " + Num(highest));
    std::uint32_t number = std::max<std::uint32_t>(highest, 1) + 1;
    for (int attempt = 0;; ++attempt, ++number) {
      if (number > kMaxNumber) {
        return PostResult{
            posting::kInfoFailed, 0,
            Failure{kOk, "comprobar", env.HostPath(dir_ + MessageName(kMaxNumber, lower)),
                    "el area llego al mensaje 99999999; hay que renumerarla"}};
      }
      // No listed entry has this number (it is above every listed one), so
      // none is this name in another letter case; the creation looks among
      // the listed names only (Env::CreateExclusiveIn).
      const std::string name = MessageName(number, lower);
      std::unique_ptr<platform::File> file;
      const DosError error = env.CreateExclusiveIn(*listing_, dir_ + name, &file);
      if (error == platform::kFileExists && attempt + 1 < kCreateAttempts) {
        trace.Trace("Taken " + name);
        continue;
      }
      if (error != kOk) {
        trace.Trace("Error " + Num(platform::DosNumber(error)) + " Creating " + name);
        return PostResult{posting::kTextFailed, 0,
                          Failure{error, "crear", env.HostPath(dir_ + name), {}}};
      }
      // The entry is made durable with the journal's (WriteJournal syncs the
      // directory, which is this file's too).
      const DosError closed = file->Close();
      number_ = number;
      Claim(name, JournalName(number, lower), true);
      if (closed != kOk) {
        static_cast<void>(env.RemoveFile(dir_ + name));
        return PostResult{posting::kTextFailed, 0,
                          Failure{closed, "crear", env.HostPath(dir_ + name), {}}};
      }
      return std::nullopt;
    }
  }

  posting::UpdatePlan Plan(platform::Env& env, TraceSink& trace, const posting::Message& message,
                           posting::OpenFiles& files) override {
    const std::string& name = files_[0].entry_name;
    std::uint64_t size = 0;
    posting::CheckStep(files[0].Size(&size), posting::kTextFailed, 0, "medir",
                       " Measuring " + name);
    if (size != 0) {
      throw posting::StepFailure{posting::kTextFailed,
                                 kOk,
                                 0,
                                 "comprobar",
                                 " Not Empty " + name,
                                 "el archivo ya tiene " + Num(size) + " bytes de otro programa"};
    }
    posting::UpdatePlan plan;
    plan.number = number_;
    trace.Trace("New Msg Number is " + Num(number_));
    const std::vector<std::uint8_t> bytes = StoredMessage(message, env.Now());
    plan.journal.entries.push_back({name, 0, 0, {}, bytes});
    plan.writes.emplace_back(0, 0, bytes.size(), posting::kTextFailed, " Writing " + name)
        .trace_before = {"Write MSG"};
    return plan;
  }

 private:
  void Claim(const std::string& name, std::string journal_name, bool created) {
    files_ = {{dir_ + name, name, name, posting::kTextFailed, posting::kTextFailed, created}};
    journal_name_ = std::move(journal_name);
  }

  std::string base_dir_;
  std::string dir_;
  std::uint32_t number_ = 0;
  std::vector<posting::BaseFile> files_;
  std::string journal_name_;
  std::optional<platform::DirectoryListing> listing_;  // the area, as Refuse listed it
};

}  // namespace

std::vector<std::uint8_t> StoredMessage(const posting::Message& message,
                                        const platform::DateTime& now) {
  Header header;
  header.from = message.from;
  header.to = message.to;
  header.subject = message.subject;
  header.date_time = DateTimeText(now);
  header.orig_zone = message.orig.zone;
  header.orig_net = message.orig.net;
  header.orig_node = message.orig.node;
  header.dest_zone = message.dest.zone;
  header.dest_net = message.dest.net;
  header.dest_node = message.dest.node;
  header.attribute = kAttrLocal;
  std::vector<std::uint8_t> bytes(kHeaderSize);
  header.Encode(std::span<std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));

  std::string text;
  const auto line = [&](std::string_view content) {
    text += content;
    text += '\r';
  };
  line("\x01MSGID: " + posting::MsgIdText(message.orig, message.msgid_serial));
  if (!message.program_id.empty()) line("\x01PID: " + message.program_id);
  // The text's character set (FTS-5003), for readers that convert.
  line(std::string("\x01") + posting::kCharsetKludge);
  line("\x01TZUTC: " + posting::TzUtcText(now.utc_offset_minutes));
  for (const std::string& body : message.text) line(body);
  if (!message.tear_line.empty()) line(message.tear_line);
  if (!message.origin_line.empty()) line(message.origin_line);
  text += '\0';
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

std::unique_ptr<posting::BaseFormat> NewMsgFormat(std::string_view base_dir) {
  return std::make_unique<MsgFormat>(base_dir);
}

PostResult PostMsgArea(platform::Env& env, TraceSink& trace, const posting::Message& message,
                       std::string_view base_dir, posting::PostingRecord* record,
                       const posting::UpdateOptions& options) {
  MsgFormat format(base_dir);
  return posting::PostWithJournal(env, trace, format, message, record, options);
}

}  // namespace msg
