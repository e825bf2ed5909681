#include "app/setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/config_record.h"
#include "app/host_terminal.h"
#include "app/run.h"
#include "platform/bios_keys.h"
#include "platform/dos_error.h"
#include "testing/mem_env.h"
#include "testing/mem_terminal.h"
#include "tests/app/app_test_support.h"

namespace app {
namespace {

namespace bios = platform::bios;
using test_doubles::MemEnv;
using test_doubles::MemTerminal;

constexpr char kConfigPath[] = "/bbs/VOCERAL.CFG";

// 9 April 2024: day 100 of a leap year.
constexpr RunDate kDate{2024, 4, 9};

// One step of a scripted questionnaire.
struct Key {
  enum Kind { kText, kExtended, kBreak } kind;
  std::string text;
  std::uint8_t scan = 0;
};
Key Text(std::string text) { return {Key::kText, std::move(text)}; }
Key Ext(std::uint8_t scan) { return {Key::kExtended, "", scan}; }
const Key kEnter = Text("\r");
const Key kBreak = {Key::kBreak, ""};

void Queue(MemTerminal& terminal, const std::vector<Key>& keys) {
  for (const Key& key : keys) {
    switch (key.kind) {
      case Key::kText:
        terminal.QueueKeys(key.text);
        break;
      case Key::kExtended:
        terminal.QueueExtended(key.scan);
        break;
      case Key::kBreak:
        terminal.QueueBreak();
        break;
    }
  }
}

// Each answer typed and closed by Enter; fewer than ten answers leave the
// rest empty.
std::vector<Key> Answers(const std::vector<std::string>& answers) {
  std::vector<Key> keys;
  for (std::size_t q = 0; q < 10; ++q) {
    if (q < answers.size()) keys.push_back(Text(answers[q]));
    keys.push_back(kEnter);
  }
  return keys;
}

// The record the all-Enter questionnaire stores on kDate.
ConfigRecord EmptyAnswers() {
  ConfigRecord c;
  c.LastYear = 2024;
  c.LastDay = 100;
  return c;
}

std::string Bytes(const ConfigRecord& c) { return testing_support::ConfigBytes(c); }

const std::string kTopBorder = "\xD6" + std::string(78, '\xC4') + "\xB7";
const std::string kBottomBorder = "\xD3" + std::string(78, '\xC4') + "\xBD";

const char* const kDescriptions[10] = {
    "El que envia la publicidad",
    "Destinatario",
    "Razon por la cual se envia la publicidad",
    "Archivo que contiene la publicidad",
    "Directorio donde se encuentra la Base Hudson",
    "Area donde se colocara la publicidad",
    "Dias entre cada envio de la publicidad",
    "Zone de la direccion del que envia la publicidad (Zone:Net/Node)",
    "Net de la direccion del que envia la publicidad (Zone:Net/Node)",
    "Node de la direccion del que envia la publicidad (Zone:Net/Node)",
};
const char* const kLabels[10] = {"  De: ", "   A: ", "Tema: ", "File: ", " Dir: ",
                                 "Area: ", "Dias: ", "Zone: ", " Net: ", "Node: "};
const int kWidths[10] = {35, 35, 72, 72, 69, 3, 3, 3, 5, 5};

std::string TitleRow(int q) {
  const std::string description = kDescriptions[q];
  return "\xBA \xFA\xF9\xFE\xF9\xFA " + description + std::string(71 - description.size(), ' ') +
         "\xBA";
}

// Question q's row with `answer` in its field.
std::string QuestionRow(int q, const std::string& answer) {
  std::string row = kLabels[q] + answer + std::string(kWidths[q] - answer.size(), '\xB1');
  return row + std::string(80 - row.size(), ' ');
}

class SetupFixture : public testing::Test {
 protected:
  void SetUp() override {
    env.AddDirectory("/bbs");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
    run.env = &env;
    run.date = kDate;
  }

  // Runs the questionnaire; returns its exit code.
  int Setup(const std::vector<Key>& keys) {
    Queue(terminal, keys);
    try {
      RunSetup(run, terminal);
    } catch (const platform::RunExit& end) {
      return end.exit_code();
    }
    ADD_FAILURE() << "RunSetup returned";
    return -1;
  }
  std::optional<std::string> Stored() const { return env.FileContents(kConfigPath); }

  MemEnv env;
  RunState run;
  MemTerminal terminal;
};

TEST_F(SetupFixture, EnterOnEveryQuestionStoresEmptyAnswersAndTodaysSchedule) {
  EXPECT_EQ(Setup(Answers({})), 1);
  std::string expected(670, '\0');
  expected[660] = '\xE8';  // LastYear 2024
  expected[661] = '\x07';
  expected[662] = 100;  // LastDay: day 100, less an interval of 0
  EXPECT_EQ(Stored(), expected);
  EXPECT_EQ(run.config, EmptyAnswers());
}

TEST_F(SetupFixture, StartsFromAZeroRecordWhateverTheRunHeld) {
  run.config = testing_support::SampleConfig();
  EXPECT_EQ(Setup(Answers({})), 1);
  EXPECT_EQ(Stored(), Bytes(EmptyAnswers()));
}

TEST_F(SetupFixture, ReplacesAnEarlierFileWhole) {
  env.AddFile(kConfigPath, std::string(1000, '\x55'));
  EXPECT_EQ(Setup(Answers({"Nuevo"})), 1);
  ConfigRecord expected = EmptyAnswers();
  expected.FromName.Assign("Nuevo");
  EXPECT_EQ(Stored(), Bytes(expected));
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> answers;  // questions 1 onwards
  std::function<void(ConfigRecord&)> expect;
  RunDate date = kDate;
};

class SetupAnswerTest : public SetupFixture, public testing::WithParamInterface<AnswerCase> {};

TEST_P(SetupAnswerTest, StoresEachAnswerInItsField) {
  const AnswerCase& c = GetParam();
  run.date = c.date;
  EXPECT_EQ(Setup(Answers(c.answers)), 1);
  ConfigRecord expected;
  expected.LastYear = c.date.year;
  expected.LastDay = 100;
  c.expect(expected);
  EXPECT_EQ(Stored(), Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SetupAnswerTest,
    testing::Values(
        AnswerCase{"texts_as_typed",
                   {"Juan Perez", "todos", "Visite nuestro BBS!"},
                   [](ConfigRecord& c) {
                     c.FromName.Assign("Juan Perez");
                     c.ToName.Assign("todos");
                     c.Subject.Assign("Visite nuestro BBS!");
                   }},
        AnswerCase{"texts_cut_to_their_field_width",
                   {std::string(40, 'f'), std::string(40, 't'), std::string(80, 's')},
                   [](ConfigRecord& c) {
                     c.FromName.Assign(std::string(35, 'f'));
                     c.ToName.Assign(std::string(35, 't'));
                     c.Subject.Assign(std::string(72, 's'));
                   }},
        AnswerCase{"ad_file_upper_cased",
                   {"", "", "", "anuncio.txt"},
                   [](ConfigRecord& c) { c.AdFile.Assign("ANUNCIO.TXT"); }},
        AnswerCase{"ad_file_accented_letter_kept",
                   {"", "", "", "a\xA4o.txt"},
                   [](ConfigRecord& c) { c.AdFile.Assign("A\xA4O.TXT"); }},
        AnswerCase{"base_dir_upper_cased_with_backslash",
                   {"", "", "", "", "c:\\bbs\\msg"},
                   [](ConfigRecord& c) { c.BaseDir.Assign("C:\\BBS\\MSG\\"); }},
        AnswerCase{"base_dir_with_backslash_gets_no_second",
                   {"", "", "", "", "c:\\bbs\\msg\\"},
                   [](ConfigRecord& c) { c.BaseDir.Assign("C:\\BBS\\MSG\\"); }},
        AnswerCase{"base_dir_full_field_plus_backslash",
                   {"", "", "", "", std::string(69, 'd')},
                   [](ConfigRecord& c) { c.BaseDir.Assign(std::string(69, 'D') + "\\"); }},
        AnswerCase{"board_keeps_low_8_bits",
                   {"", "", "", "", "", "300"},
                   [](ConfigRecord& c) { c.Board = 44; }},
        AnswerCase{
            "board_255", {"", "", "", "", "", "255"}, [](ConfigRecord& c) { c.Board = 255; }},
        AnswerCase{"board_256_is_0", {"", "", "", "", "", "256"}, [](ConfigRecord&) {}},
        AnswerCase{"board_leading_zeros_and_letters_ignored",
                   {"", "", "", "", "", "0a7"},
                   [](ConfigRecord& c) { c.Board = 7; }},
        AnswerCase{"interval_sets_the_schedule",
                   {"", "", "", "", "", "", "30"},
                   [](ConfigRecord& c) {
                     c.IntervalDays = 30;
                     c.LastDay = 70;
                   }},
        AnswerCase{"interval_on_10_january_wraps",
                   {"", "", "", "", "", "", "30"},
                   [](ConfigRecord& c) {
                     c.IntervalDays = 30;
                     c.LastDay = 65516;
                   },
                   RunDate{2024, 1, 10}},
        AnswerCase{"address",
                   {"", "", "", "", "", "", "", "4", "900", "12"},
                   [](ConfigRecord& c) {
                     c.Zone = 4;
                     c.Net = 900;
                     c.Node = 12;
                   }},
        AnswerCase{"net_and_node_keep_low_16_bits",
                   {"", "", "", "", "", "", "", "999", "65536", "99999"},
                   [](ConfigRecord& c) {
                     c.Zone = 999;
                     c.Node = 34463;
                   }},
        AnswerCase{"net_65535_kept",
                   {"", "", "", "", "", "", "", "", "65535", "65535"},
                   [](ConfigRecord& c) {
                     c.Net = 65535;
                     c.Node = 65535;
                   }}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Every ending key closes a field as Enter does, keeping the text typed.
class SetupEndKeyTest : public SetupFixture, public testing::WithParamInterface<Key> {};

TEST_P(SetupEndKeyTest, ClosesTheFieldWithItsText) {
  const Key& end = GetParam();
  std::vector<Key> keys;
  const std::vector<std::string> answers = {"Juan", "",  "",  "ad.txt", "",
                                            "7",    "1", "4", "900",    "12"};
  for (const std::string& answer : answers) {
    keys.push_back(Text(answer));
    keys.push_back(end);
  }
  EXPECT_EQ(Setup(keys), 1);
  EXPECT_EQ(terminal.pending_keys(), 0u);
  ConfigRecord expected = EmptyAnswers();
  expected.FromName.Assign("Juan");
  expected.AdFile.Assign("AD.TXT");
  expected.Board = 7;
  expected.IntervalDays = 1;
  expected.LastDay = 99;
  expected.Zone = 4;
  expected.Net = 900;
  expected.Node = 12;
  EXPECT_EQ(Stored(), Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(Keys, SetupEndKeyTest,
                         testing::Values(Text("\r"), Text("\x1b"), Text("\t"), Ext(bios::kUp),
                                         Ext(bios::kDown), Ext(bios::kPageUp), Ext(bios::kPageDown),
                                         Ext(59), Ext(68)));

TEST_F(SetupFixture, EditingKeysReachTheStoredText) {
  std::vector<Key> keys = {// "Jxan" -> Home, Right, Del -> "Jan" -> "u" -> "Juan", End, " Perez".
                           Text("Jxan"), Ext(bios::kHome), Ext(bios::kRight), Ext(bios::kDelete),
                           Text("u"), Ext(bios::kEnd), Text(" Perez"), kEnter,
                           // Overwrite: "Hola", Home, Ins, "Ch" -> "Chla".
                           Text("Hola"), Ext(bios::kHome), Ext(bios::kInsert), Text("Ch"), kEnter,
                           // Ctrl-Y empties, Backspace deletes.
                           Text("zzz\x19"
                                "Gran BBSx\b"),
                           kEnter,
                           // Left moves inside the text: "ad.tx" + Left x2 + "e" -> "ad.etx".
                           Text("ad.tx"), Ext(bios::kLeft), Ext(bios::kLeft), Text("e"), kEnter};
  for (int q = 4; q < 10; ++q) keys.push_back(kEnter);
  EXPECT_EQ(Setup(keys), 1);
  ConfigRecord expected = EmptyAnswers();
  expected.FromName.Assign("Juan Perez");
  expected.ToName.Assign("Chla");
  expected.Subject.Assign("Gran BBS");
  expected.AdFile.Assign("AD.ETX");
  EXPECT_EQ(Stored(), Bytes(expected));
}

TEST_F(SetupFixture, ScreenAfterTheFrameAndEachTitle) {
  const std::vector<std::string> answers = {"Juan", "Todos", "Hola", "ad.txt", "c:\\bbs",
                                            "5",    "7",     "4",    "900",    "12"};
  int checked = 0;
  int last_row = 0;
  terminal.OnReadKey([&](const MemTerminal& t) {
    const int row = t.grid().cursor_row();
    if (row == last_row) return;  // the first key read of each question only
    last_row = row;
    const int q = row - 5;
    ASSERT_GE(q, 0);
    ASSERT_LT(q, 10);
    EXPECT_EQ(t.RowText(1), kTopBorder) << q;
    EXPECT_EQ(t.RowText(2), TitleRow(q)) << q;
    EXPECT_EQ(t.RowText(3), kBottomBorder) << q;
    EXPECT_EQ(t.RowText(4), std::string(80, ' ')) << q;
    for (int earlier = 0; earlier < q; ++earlier) {
      EXPECT_EQ(t.RowText(5 + earlier), QuestionRow(earlier, answers[earlier])) << q;
    }
    EXPECT_EQ(t.RowText(5 + q), QuestionRow(q, "")) << q;
    for (int r = 6 + q; r <= 25; ++r) EXPECT_EQ(t.RowText(r), std::string(80, ' ')) << q;
    EXPECT_EQ(t.grid().cursor_column(), 7) << q;
    EXPECT_EQ(t.cursor_shape(), (MemTerminal::CursorShape{6, 7})) << q;
    ++checked;
  });
  EXPECT_EQ(Setup(Answers(answers)), 1);
  EXPECT_EQ(checked, 10);
  // The questionnaire stays as it was, and the line end took the cursor
  // below the last field.
  EXPECT_EQ(terminal.RowText(2), TitleRow(9));
  for (int q = 0; q < 10; ++q) EXPECT_EQ(terminal.RowText(5 + q), QuestionRow(q, answers[q]));
  EXPECT_EQ(terminal.grid().cursor_column(), 1);
  EXPECT_EQ(terminal.grid().cursor_row(), 15);
  EXPECT_GE(terminal.flushes(), 1);
  for (int column = 1; column <= 80; ++column) {
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.grid().At(column, row).attr, 0x07);
  }
}

TEST_F(SetupFixture, CtrlBreakWritesNothingAndKeepsAnEarlierFile) {
  const std::string earlier = Bytes(testing_support::SampleConfig());
  env.AddFile(kConfigPath, earlier);
  for (int answered = 0; answered < 10; ++answered) {
    MemTerminal fresh;
    std::vector<Key> keys = Answers({});
    keys.resize(static_cast<std::size_t>(answered));
    keys.push_back(Text("12"));
    keys.push_back(kBreak);
    Queue(fresh, keys);
    env.ClearOps();
    try {
      RunSetup(run, fresh);
      ADD_FAILURE() << "RunSetup returned";
    } catch (const platform::RunExit& end) {
      EXPECT_EQ(end.exit_code(), 255) << answered;
    }
    EXPECT_EQ(Stored(), earlier) << answered;
    EXPECT_TRUE(env.Ops().empty()) << answered;
    EXPECT_EQ(fresh.RowText(5 + answered).substr(6, 4), "12^C") << answered;
  }
}

TEST_F(SetupFixture, StoreFailureKeepsAnEarlierFile) {
  const std::string earlier = Bytes(testing_support::SampleConfig());
  env.AddFile(kConfigPath, earlier);
  test_doubles::Fault fault;
  fault.op = test_doubles::FileOp::kRename;
  fault.file_name = "VOCERAL.CFG";
  fault.error = platform::kWriteFault;
  env.InjectFault(fault);
  Queue(terminal, Answers({"Juan"}));
  try {
    RunSetup(run, terminal);
    ADD_FAILURE() << "RunSetup returned";
  } catch (const platform::FatalIoError& error) {
    EXPECT_EQ(error.code(), platform::kWriteFault);
  }
  EXPECT_EQ(Stored(), earlier);
}

TEST_F(SetupFixture, ReadOnlyEarlierFileIsAccessDenied) {
  const std::string earlier = Bytes(testing_support::SampleConfig());
  env.AddFile(kConfigPath, earlier);
  env.SetReadOnly(kConfigPath, true);
  Queue(terminal, Answers({}));
  try {
    RunSetup(run, terminal);
    ADD_FAILURE() << "RunSetup returned";
  } catch (const platform::FatalIoError& error) {
    EXPECT_EQ(error.code(), platform::kAccessDenied);
  }
  // The runtime-error line will start below the form, not inside the last
  // field.
  EXPECT_EQ(terminal.grid().cursor_row(), 15);
  EXPECT_EQ(terminal.grid().cursor_column(), 1);
  EXPECT_EQ(terminal.RowText(14).substr(0, 11), "Node: \xB1\xB1\xB1\xB1\xB1");
  EXPECT_EQ(Stored(), earlier);
}

// Whole runs: set-up through the run sequence, then a posting run.
class SetupRunFixture : public testing::Test {
 protected:
  void SetUp() override {
    env.SetNow(platform::DateTime{2024, 1, 10, 9, 0, 0, 0});
    env.AddFile("/opt/voceral/VOCERAL", testing_support::SealedImage("program image"));
    env.SetExecutablePath("/opt/voceral/VOCERAL");
    env.AddDirectory("/bbs");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
    testing_support::AddEmptyBase(env, "/bbs/msg/");
    env.AddFile("/bbs/AD.TXT", "Visite Aurora BBS\r\n");
  }
  // A run of `args` whose terminal (if it asks for one) types `keys`.
  int RunWith(const std::vector<std::string>& args, const std::vector<Key>& keys = {}) {
    const TerminalOpener opener = [&](platform::Env&) -> std::unique_ptr<platform::Terminal> {
      auto terminal = std::make_unique<MemTerminal>();
      Queue(*terminal, keys);
      return terminal;
    };
    return RunProgram(env, args, opener);
  }
  std::uint16_t MessagesInBase() const {
    const std::string info = env.FileContents("/bbs/msg/MSGINFO.BBS").value_or("");
    if (info.size() < 6) return 0xFFFF;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(info[4]) |
                                      (static_cast<std::uint8_t>(info[5]) << 8));
  }

  MemEnv env;
};

TEST_F(SetupRunFixture, APostingRunOnTheDayOfSetupPosts) {
  // 10 January with an interval of 30: LastDay wraps to 65516, and the run
  // later that day is due all the same.
  ASSERT_EQ(RunWith({"setup"}, Answers({"Sysop", "Todos", "Visite", "ad.txt", "/bbs/msg", "1", "30",
                                        "4", "900", "12"})),
            1);
  ASSERT_EQ(env.FileContents("/bbs/VOCERAL.CFG")->size(), 670u);
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_NE(env.ConsoleOutput().find("\xFE Publicidad agregada con Exito!"), std::string::npos);
  EXPECT_EQ(MessagesInBase(), 1);
  // The next run that day is not due.
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_EQ(MessagesInBase(), 1);
}

// The questionnaire shows in the console's colours: those the door kit's
// tracing notice leaves (bright white on black), else light grey on black.
TEST_F(SetupRunFixture, QuestionnaireTakesTheConsoleColours) {
  for (const bool tracing : {false, true}) {
    if (tracing) env.SetEnv("KV_DEBUG", "ON");
    std::set<int> attributes;  // of every cell, at the last key read
    const TerminalOpener opener = [&](platform::Env&) -> std::unique_ptr<platform::Terminal> {
      auto terminal = std::make_unique<MemTerminal>();
      terminal->mutable_grid().SetAttribute(0x4E);  // whatever the screen had before
      Queue(*terminal, Answers({"Juan"}));
      terminal->OnReadKey([&attributes](const MemTerminal& t) {
        attributes.clear();
        for (int row = 1; row <= 25; ++row) {
          for (int column = 1; column <= 80; ++column) {
            attributes.insert(t.grid().At(column, row).attr);
          }
        }
      });
      return terminal;
    };
    EXPECT_EQ(RunProgram(env, std::vector<std::string>{"SETUP"}, opener), 1);
    EXPECT_EQ(attributes, (std::set<int>{tracing ? 0x0F : 0x07})) << tracing;
  }
}

// What setup keeps, refuses and warns about, through whole runs.
struct StoreCase {
  const char* name;
  std::function<void(MemEnv&)> arrange;
  std::vector<std::string> answers;
  int exit_code;
  bool asked;                                  // the questionnaire was shown at all
  std::optional<std::string> stored_base_dir;  // BaseDir of the stored file; nullopt: none
  std::vector<std::string> warnings;
  std::optional<std::string> backup;  // VOCERAL.BAK afterwards
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class SetupStoreTest : public SetupRunFixture, public testing::WithParamInterface<StoreCase> {};

TEST_P(SetupStoreTest, KeepsRefusesAndWarns) {
  const StoreCase& c = GetParam();
  if (c.arrange) c.arrange(env);
  bool asked = false;
  const TerminalOpener opener = [&](platform::Env&) -> std::unique_ptr<platform::Terminal> {
    asked = true;
    auto terminal = std::make_unique<MemTerminal>();
    Queue(*terminal, Answers(c.answers));
    return terminal;
  };
  EXPECT_EQ(RunProgram(env, std::vector<std::string>{"SETUP"}, opener), c.exit_code);
  EXPECT_EQ(asked, c.asked);
  const std::optional<std::string> stored = env.FileContents("/bbs/VOCERAL.CFG");
  if (!c.stored_base_dir) {
    EXPECT_TRUE(!stored || stored->size() != 670) << "stored";
  } else {
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 670u);
    const ConfigRecord record = ConfigRecord::Decode(std::span<const std::uint8_t, 670>(
        reinterpret_cast<const std::uint8_t*>(stored->data()), 670));
    EXPECT_EQ(record.BaseDir.str(), *c.stored_base_dir);
  }
  std::string warnings;
  for (const std::string& w : c.warnings) warnings += w + "\n";
  if (c.exit_code == 1) {
    EXPECT_EQ(env.ErrorOutput(), warnings);
  }
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.BAK"), c.backup);
}

const std::string kEarlier = "earlier configuration, any length";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupStoreTest,
    testing::Values(StoreCase{"NamesThatExist",
                              nullptr,
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/msg", "1", "7"},
                              1,
                              true,
                              "/BBS/MSG\\",
                              {},
                              std::nullopt},
                    StoreCase{"EarlierFileKeptAsBak",
                              [](MemEnv& e) { e.AddFile("/bbs/VOCERAL.CFG", kEarlier); },
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/msg"},
                              1,
                              true,
                              "/BBS/MSG\\",
                              {},
                              kEarlier},
                    StoreCase{"AnswersNamingNothing",
                              nullptr,
                              {"Sysop", "Todos", "Visite", "nada.txt", "/bbs/nomsg"},
                              1,
                              true,
                              "/BBS/NOMSG\\",
                              {"\xFE Aviso: File: el anuncio /bbs/NADA.TXT no existe",
                               "\xFE Aviso: Dir: la base Hudson /bbs/NOMSG/MSGINFO.BBS no existe"},
                              std::nullopt},
                    StoreCase{"EmptyAnswers",
                              nullptr,
                              {"Sysop"},
                              1,
                              true,
                              "",
                              {"\xFE Aviso: File: no se dio el archivo del anuncio",
                               "\xFE Aviso: Dir: la base Hudson /bbs/MSGINFO.BBS no existe"},
                              std::nullopt},
                    // A JAM base is its header file: no backslash, and that file is
                    // what must exist.
                    StoreCase{"JamBaseStoredWithoutBackslash",
                              [](MemEnv& e) { e.AddFile("/bbs/jam/AREA.JHR", ""); },
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/jam/area.jhr"},
                              1,
                              true,
                              "/BBS/JAM/AREA.JHR",
                              {},
                              std::nullopt},
                    StoreCase{"MissingJamBase",
                              nullptr,
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/jam/Area.Jhr"},
                              1,
                              true,
                              "/BBS/JAM/AREA.JHR",
                              {"\xFE Aviso: Dir: la base JAM /bbs/JAM/AREA.JHR no existe"},
                              std::nullopt},
                    // A *.MSG area is named by its pattern, stored as typed; its
                    // directory is what must exist.
                    StoreCase{"MsgAreaStoredWithoutBackslash",
                              [](MemEnv& e) { e.AddDirectory("/bbs/echo"); },
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/echo/*.msg"},
                              1,
                              true,
                              "/BBS/ECHO/*.MSG",
                              {},
                              std::nullopt},
                    StoreCase{"MissingMsgArea",
                              nullptr,
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/echo/*.msg"},
                              1,
                              true,
                              "/BBS/ECHO/*.MSG",
                              {"\xFE Aviso: Dir: la base *.MSG /bbs/ECHO no existe"},
                              std::nullopt},
                    // A Squish area is its data file, likewise.
                    StoreCase{"SquishAreaStoredWithoutBackslash",
                              [](MemEnv& e) { e.AddFile("/bbs/squish/ADS.SQD", ""); },
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/squish/ads.sqd"},
                              1,
                              true,
                              "/BBS/SQUISH/ADS.SQD",
                              {},
                              std::nullopt},
                    StoreCase{"MissingSquishArea",
                              nullptr,
                              {"Sysop", "Todos", "Visite", "ad.txt", "/bbs/squish/Ads.Sqd"},
                              1,
                              true,
                              "/BBS/SQUISH/ADS.SQD",
                              {"\xFE Aviso: Dir: la base Squish /bbs/SQUISH/ADS.SQD no existe"},
                              std::nullopt},
                    // Refused before the first question: a read-only file, a directory
                    // that takes no new file.
                    StoreCase{"ReadOnlyConfiguration",
                              [](MemEnv& e) {
                                e.AddFile("/bbs/VOCERAL.CFG", kEarlier);
                                e.SetReadOnly("/bbs/VOCERAL.CFG", true);
                              },
                              {"Sysop"},
                              5,
                              false,
                              std::nullopt,
                              {},
                              std::nullopt},
                    // The backup the store would write is read-only: refused before
                    // the questions too, not after them.
                    StoreCase{"ReadOnlyBackup",
                              [](MemEnv& e) {
                                e.AddFile("/bbs/VOCERAL.CFG", kEarlier);
                                e.AddFile("/bbs/VOCERAL.BAK", "older");
                                e.SetReadOnly("/bbs/VOCERAL.BAK", true);
                              },
                              {"Sysop"},
                              5,
                              false,
                              std::nullopt,
                              {},
                              "older"},
                    StoreCase{"ReadOnlyDirectory",
                              [](MemEnv& e) { e.SetReadOnly("/bbs", true); },
                              {"Sysop"},
                              5,
                              false,
                              std::nullopt,
                              {},
                              std::nullopt},
                    // A posting run keeps the configuration longer than a run waits:
                    // setup's check waits for it too, and gives up before asking.
                    StoreCase{"ConfigurationBusy",
                              [](MemEnv& e) {
                                e.AddFile("/bbs/VOCERAL.CFG", kEarlier);
                                e.HoldForeignClaim("/bbs/VOCERAL.CFG");
                              },
                              {"Sysop"},
                              kExitConfigBusy,
                              false,
                              std::nullopt,
                              {},
                              std::nullopt}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// A posting run is under way: it holds the configuration's claim and its
// prepared store (the temporary beside VOCERAL.CFG) until it stores its
// schedule. Setup started meanwhile waits for the claim before its check;
// the run's temporary is never taken for a stale one, and the run stores.
TEST_F(SetupRunFixture, SetupBesideARunUnderWayLeavesTheRunsFilesAlone) {
  env.AddFile("/bbs/VOCERAL.CFG", kEarlier);
  env.AddFile("/bbs/.VOCERAL.CFG.tmp", "the run's new schedule");
  bool run_stored = false;
  env.HoldForeignClaim("/bbs/VOCERAL.CFG", 1500, [&] {
    run_stored = env.FileContents("/bbs/.VOCERAL.CFG.tmp") == "the run's new schedule";
    env.AddFile("/bbs/VOCERAL.CFG", "the run's new schedule");
    env.Remove("/bbs/.VOCERAL.CFG.tmp");
  });
  EXPECT_EQ(RunWith({"SETUP"}, Answers({"Sysop"})), 1);
  EXPECT_TRUE(run_stored) << "the run's temporary was there when it stored";
  EXPECT_GE(env.SleptMilliseconds(), 1500);
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.BAK"), "the run's new schedule");
  EXPECT_FALSE(env.FileExistsAt("/bbs/.VOCERAL.CFG.tmp"));
}

TEST_F(SetupRunFixture, ARefusedStoreSaysWhyBeforeAnyQuestion) {
  env.AddFile("/bbs/VOCERAL.CFG", "x");
  env.SetReadOnly("/bbs/VOCERAL.CFG", true);
  EXPECT_EQ(RunWith({"SETUP"}, Answers({"Sysop"})), 5);
  EXPECT_EQ(env.ErrorOutput().substr(0, 16), "Runtime error 5\n");
  EXPECT_NE(env.ErrorOutput().find("\xFE Motivo: "), std::string::npos);
  EXPECT_NE(env.ErrorOutput().find("/bbs/VOCERAL.CFG"), std::string::npos);
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.CFG"), "x");
}

TEST_F(SetupRunFixture, NoTerminalEndsWithItsCodeAndWritesNothing) {
  const TerminalOpener none = [](platform::Env&) -> std::unique_ptr<platform::Terminal> {
    return nullptr;
  };
  EXPECT_EQ(RunProgram(env, std::vector<std::string>{"SETUP"}, none), kExitNoTerminal);
  // On the error stream, so redirected output does not swallow it.
  EXPECT_NE(env.ErrorOutput().find(std::string(kNotATerminalLine) + "\n"), std::string::npos);
  EXPECT_EQ(env.ConsoleOutput().find(kNotATerminalLine), std::string::npos);
  EXPECT_FALSE(env.FileExistsAt("/bbs/VOCERAL.CFG"));
}

}  // namespace
}  // namespace app
