// In-process timings on the real host layer (NewPosixEnv):
//
//   PostMsg/messages:M/lines:L  one PostMsg of the composed advertisement (L
//                               text lines, plus tear and origin lines) into
//                               a base of M messages. The base is put back to
//                               its M messages after every post, outside the
//                               timed part, so every iteration sees M.
//   PostJam/messages:M/lines:L  the same posting into a JAM area of M
//                               messages (MSGBASE\AREA.JHR), put back the
//                               same way.
//   IntegrityCheck              CheckExecutable on the sealed voceral file.
//
// Everything lives in a scratch directory under the temporary directory,
// which becomes the current directory, so the base is named "MSGBASE\" just
// as a configuration names it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/config_record.h"
#include "app/integrity_check.h"
#include "app/post_advertisement.h"
#include "doorkit/door_kit.h"
#include "hudson/post_msg.h"
#include "hudson/records.h"
#include "jam/post_msg.h"
#include "jam/records.h"
#include "platform/env.h"
#include "platform/posix_env.h"
#include "testing/env_wrapper.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kBaseDir[] = "MSGBASE\\";
constexpr std::array<const char*, 4> kAppendedFiles = {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS",
                                                       "MSGTOIDX.BBS"};

void Check(platform::DosError error, const std::string& what) {
  if (error != platform::kOk) {
    throw std::runtime_error(what + " failed with DOS error " +
                             std::to_string(platform::DosNumber(error)));
  }
}

template <typename Record>
void Append(Bytes& file, const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  file.insert(file.end(), bytes.begin(), bytes.end());
}

void WriteWholeFile(platform::Env& env, const std::string& name,
                    std::span<const std::uint8_t> bytes) {
  std::unique_ptr<platform::File> file;
  Check(env.Create(name, &file), "creating " + name);
  std::size_t put = 0;
  Check(file->Write(bytes, &put), "writing " + name);
  if (put != bytes.size()) throw std::runtime_error("short write to " + name);
  Check(file->Close(), "closing " + name);
}

// The scratch directory, made the current directory for the whole process.
class Scratch {
 public:
  explicit Scratch(platform::Env& env) {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("voceral-bench-" + std::to_string(random() % 1'000'000'000));
      if (std::filesystem::create_directory(path_)) break;
    }
    Check(env.SetCurrentDirectory(path_.string()), "entering the scratch directory");
    std::filesystem::create_directory(path_ / "MSGBASE");
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::current_path(path_.parent_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// A base of `messages` ordinary messages over boards 1 to 3, one text block
// each, as a board leaves it.
struct BaseImage {
  Bytes info, idx, hdr, txt, toidx;
};

BaseImage MakeBase(int messages) {
  constexpr std::array<const char*, 3> kFrom = {"Sysop", "Maria Lopez", "Juan Perez"};
  constexpr std::array<const char*, 3> kTo = {"All", "Sysop", "Maria Lopez"};
  BaseImage base;
  hudson::MsgInfoRecord info;
  for (int i = 0; i < messages; ++i) {
    const auto number = static_cast<std::uint16_t>(i + 1);
    const auto board = static_cast<std::uint8_t>(1 + i % 3);
    hudson::MsgTxtBlock block;
    block.text.Assign("Hola a todos!\rEste es un mensaje de prueba del area general.\r");
    Append(base.txt, block);

    hudson::MsgHdrRecord header;
    header.message_number = number;
    header.first_block = static_cast<std::uint16_t>(i);
    header.block_count = 1;
    header.board = board;
    header.post_time.Assign("14:52");
    header.post_date.Assign("03-14-26");
    header.from_name.Assign(kFrom[static_cast<std::size_t>(i) % kFrom.size()]);
    header.to_name.Assign(kTo[static_cast<std::size_t>(i) % kTo.size()]);
    header.subject.Assign("Mensaje de prueba");
    Append(base.hdr, header);

    hudson::MsgIdxRecord index;
    index.message_number = number;
    index.board = board;
    Append(base.idx, index);

    hudson::MsgToIdxRecord to;
    to.to_name = header.to_name;
    Append(base.toidx, to);

    ++info.board_totals[board - 1];
  }
  info.lowest_message = messages > 0 ? 1 : 0;
  info.highest_message = static_cast<std::uint16_t>(messages);
  info.total_messages = static_cast<std::uint16_t>(messages);
  base.info.resize(hudson::MsgInfoRecord::kSize);
  info.Encode(std::span<std::uint8_t, hudson::MsgInfoRecord::kSize>(base.info));
  return base;
}

constexpr char kJamHeader[] = "MSGBASE\\AREA.JHR";
constexpr std::array<const char*, 3> kJamFiles = {"MSGBASE\\AREA.JHR", "MSGBASE\\AREA.JDT",
                                                  "MSGBASE\\AREA.JDX"};

// A JAM area of `messages` ordinary echo messages: .JHR, .JDT, .JDX.
std::array<Bytes, 3> MakeJamBase(int messages) {
  constexpr std::array<const char*, 3> kTo = {"All", "Sysop", "Maria Lopez"};
  Bytes jhr(jam::BaseHeader::kSize), jdt, jdx;
  const std::string text = "Hola a todos!\rEste es un mensaje de prueba del area general.\r";
  for (int i = 0; i < messages; ++i) {
    const char* to = kTo[static_cast<std::size_t>(i) % kTo.size()];
    const std::vector<std::uint8_t> subfields = jam::EncodeSubfields(
        std::vector<jam::Subfield>{{jam::kOAddress, 0, "4:341/7"},
                                   {jam::kSenderName, 0, "Sysop"},
                                   {jam::kReceiverName, 0, to},
                                   {jam::kSubject, 0, "Mensaje de prueba"},
                                   {jam::kMsgId, 0, "4:341/7 6a" + std::to_string(100000 + i)}});
    jam::MessageHeader h;
    h.subfield_len = static_cast<std::uint32_t>(subfields.size());
    h.message_number = static_cast<std::uint32_t>(i + 1);
    h.attribute = jam::kMsgTypeEcho | jam::kMsgSent;
    h.txt_offset = static_cast<std::uint32_t>(jdt.size());
    h.txt_len = static_cast<std::uint32_t>(text.size());
    Append(jdx, jam::IndexRecord{jam::JamCrcLowered(to), static_cast<std::uint32_t>(jhr.size())});
    Append(jhr, h);
    jhr.insert(jhr.end(), subfields.begin(), subfields.end());
    jdt.insert(jdt.end(), text.begin(), text.end());
  }
  jam::BaseHeader fixed;
  fixed.active_msgs = static_cast<std::uint32_t>(messages);
  fixed.Encode(std::span<std::uint8_t, jam::BaseHeader::kSize>(jhr.data(), jam::BaseHeader::kSize));
  return {jhr, jdt, jdx};
}

// The process-wide set-up: the host layer, the scratch directory and the base
// currently on disk (rewritten only when a benchmark asks for another size).
class World {
 public:
  static World& Get() {
    static World world;
    return world;
  }

  platform::Env& env() { return *env_; }

  void UseBase(int messages) {
    if (messages == messages_) return;
    const BaseImage base = MakeBase(messages);
    WriteWholeFile(*env_, std::string(kBaseDir) + "MSGINFO.BBS", base.info);
    const std::array<const Bytes*, 4> appended = {&base.idx, &base.hdr, &base.txt, &base.toidx};
    for (std::size_t i = 0; i < kAppendedFiles.size(); ++i) {
      WriteWholeFile(*env_, std::string(kBaseDir) + kAppendedFiles[i], *appended[i]);
      lengths_[i] = appended[i]->size();
    }
    info_ = base.info;
    messages_ = messages;
  }

  void UseJamBase(int messages) {
    if (messages == jam_messages_) return;
    const std::array<Bytes, 3> files = MakeJamBase(messages);
    for (std::size_t i = 0; i < kJamFiles.size(); ++i) {
      WriteWholeFile(*env_, kJamFiles[i], files[i]);
      jam_lengths_[i] = files[i].size();
    }
    jam_fixed_.assign(files[0].begin(), files[0].begin() + jam::BaseHeader::kSize);
    jam_messages_ = messages;
  }

  // Puts the JAM area back as UseJamBase left it.
  void ResetJamBase() {
    for (std::size_t i = 0; i < kJamFiles.size(); ++i) {
      std::unique_ptr<platform::File> file;
      Check(env_->Open(kJamFiles[i], platform::kOpenReadWrite, &file),
            std::string("opening ") + kJamFiles[i]);
      Check(file->Truncate(jam_lengths_[i]), std::string("truncating ") + kJamFiles[i]);
      if (i == 0) {
        std::size_t put = 0;
        Check(file->Write(jam_fixed_, &put), std::string("writing ") + kJamFiles[i]);
      }
      Check(file->Close(), std::string("closing ") + kJamFiles[i]);
    }
  }

  // Puts the base back as UseBase left it: the counters rewritten, the
  // appended files cut back to their lengths.
  void ResetBase() {
    for (std::size_t i = 0; i < kAppendedFiles.size(); ++i) {
      const std::string name = std::string(kBaseDir) + kAppendedFiles[i];
      std::unique_ptr<platform::File> file;
      Check(env_->Open(name, platform::kOpenReadWrite, &file), "opening " + name);
      Check(file->Truncate(lengths_[i]), "truncating " + name);
      Check(file->Close(), "closing " + name);
    }
    const std::string name = std::string(kBaseDir) + "MSGINFO.BBS";
    std::unique_ptr<platform::File> file;
    Check(env_->Open(name, platform::kOpenReadWrite, &file), "opening " + name);
    std::size_t put = 0;
    Check(file->Write(info_, &put), "writing " + name);
    Check(file->Close(), "closing " + name);
  }

  // The configuration the posting run would have loaded, with an
  // advertisement file of `lines` lines.
  app::ConfigRecord ConfigWithAdvertisement(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
      text += "Linea " + std::to_string(i) +
              ": visite nuestro BBS, archivos y mensajeria las 24 horas.\r\n";
    }
    const std::string name = "AD" + std::to_string(lines) + ".TXT";
    WriteWholeFile(*env_, name,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    app::ConfigRecord config;
    config.FromName.Assign("Sysop");
    config.ToName.Assign("All");
    config.Subject.Assign("Publicidad del BBS");
    config.AdFile.Assign(name);
    config.BaseDir.Assign(kBaseDir);
    config.Board = 1;
    config.Zone = 4;
    config.Net = 341;
    config.Node = 7;
    return config;
  }

 private:
  World() : env_(platform::NewPosixEnv(std::string())), scratch_(*env_) {}

  std::unique_ptr<platform::Env> env_;
  Scratch scratch_;
  int messages_ = -1;
  std::array<std::uint64_t, 4> lengths_{};
  Bytes info_;
  int jam_messages_ = -1;
  std::array<std::uint64_t, 3> jam_lengths_{};
  Bytes jam_fixed_;
};

void BM_PostMsg(benchmark::State& state) {
  World& world = World::Get();
  const int messages = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  try {
    world.UseBase(messages);
    const app::ConfigRecord config = world.ConfigWithAdvertisement(lines);
    const posting::Message composed = app::ComposeAdvertisement(world.env(), config);
    doorkit::DoorKit kit;
    kit.env = &world.env();
    doorkit::KitTrace trace(kit);
    // The benchmark library's loop variable is never read, by design.
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    for (auto _ : state) {
      const std::uint16_t status = hudson::PostMsg(world.env(), trace, composed, kBaseDir).status;
      state.PauseTiming();
      if (status != hudson::kPosted) {
        state.SkipWithError(("PostMsg status " + std::to_string(status)).c_str());
        break;
      }
      world.ResetBase();
      state.ResumeTiming();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_PostMsg)
    ->ArgNames({"messages", "lines"})
    ->ArgsProduct({{10, 1000, 65000}, {0, 98}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PostJam(benchmark::State& state) {
  World& world = World::Get();
  const int messages = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  try {
    world.UseJamBase(messages);
    app::ConfigRecord config = world.ConfigWithAdvertisement(lines);
    config.BaseDir.Assign(kJamHeader);
    const posting::Message composed = app::ComposeAdvertisement(world.env(), config);
    doorkit::DoorKit kit;
    kit.env = &world.env();
    doorkit::KitTrace trace(kit);
    // The benchmark library's loop variable is never read, by design.
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    for (auto _ : state) {
      const std::uint16_t status = jam::PostJam(world.env(), trace, composed, kJamHeader).status;
      state.PauseTiming();
      if (status != posting::kPosted) {
        state.SkipWithError(("PostJam status " + std::to_string(status)).c_str());
        break;
      }
      world.ResetJamBase();
      state.ResumeTiming();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_PostJam)
    ->ArgNames({"messages", "lines"})
    ->ArgsProduct({{10, 1000, 65000}, {0, 98}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The host layer with one change: the executable it reports is the sealed
// voceral file, not this benchmark.
class SealedProgramEnv : public test_doubles::EnvWrapper {
 public:
  explicit SealedProgramEnv(platform::Env& host) : EnvWrapper(host) {}

  platform::DosError GetExecutablePath(std::string* path) override {
    *path = VOCERAL_EXE_PATH;
    return platform::kOk;
  }
  platform::DosError OpenExecutable(std::unique_ptr<platform::File>* file) override {
    return Open(VOCERAL_EXE_PATH, platform::kOpenReadOnly, file);
  }
};

void BM_IntegrityCheck(benchmark::State& state) {
  SealedProgramEnv env(World::Get().env());
  // The benchmark library's loop variable is never read, by design.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    if (app::CheckExecutable(env)) {
      state.SkipWithError("the integrity check of " VOCERAL_EXE_PATH " failed");
      break;
    }
  }
}
BENCHMARK(BM_IntegrityCheck)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
