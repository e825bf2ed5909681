#include "app/setup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/config_record.h"
#include "app/host_terminal.h"
#include "app/run.h"
#include "app/schedule.h"
#include "app/setup_store.h"
#include "app/show_config.h"
#include "fieldedit/char_set.h"
#include "fieldedit/field_editor.h"
#include "fieldedit/str_to_int.h"
#include "formats/format_table.h"
#include "platform/dos_error.h"

namespace app {
namespace {

using fieldedit::CharSet;

// The blank and every printable character of code page 437, and the digits.
constexpr CharSet kTextChars = CharSet::Range(32, 255);
constexpr CharSet kDigitChars = CharSet::Range('0', '9');

constexpr std::uint8_t kFieldFill = 0xB1;  // "▒"
constexpr std::uint8_t kLabelColumn = 1;
constexpr int kTitleRow = 2;
constexpr int kBottomBorderRow = 3;
constexpr int kSetupExitCode = 1;

// Row 1: "╓", 78 × "─", "╖"; row 3: "╙", 78 × "─", "╜".
std::string Border(char left, char right) { return left + std::string(78, '\xC4') + right; }

// "║ ·∙■∙· ", the description, blanks up to column 79, "║" in column 80.
constexpr std::string_view kTitleOpening = "\xBA \xFA\xF9\xFE\xF9\xFA ";
constexpr std::size_t kTitleTextWidth = 71;

void WriteTitle(platform::Terminal& terminal, std::string_view description) {
  terminal.PlaceCursor(1, kTitleRow);
  std::string row(kTitleOpening);
  row += description;
  row.append(kTitleTextWidth - description.size(), ' ');
  row += '\xBA';
  terminal.Write(row + "\n");
}

// Moves the cursor to the start of the line below the last field, as far as
// the terminal still takes output.
void EndLineBelowForm(platform::Terminal& terminal) {
  try {
    terminal.Write("\n");
    terminal.Flush();
  } catch (const platform::FatalIoError&) {
    // The terminal is gone; the run's own error is the one to report.
  }
}

// The number a digits field stands for, 0 when empty.
std::uint32_t Number(std::string_view answer) {
  return static_cast<std::uint32_t>(fieldedit::StrToInt(answer));
}
std::uint16_t Low16(std::string_view answer) { return static_cast<std::uint16_t>(Number(answer)); }

struct Question {
  std::string_view description;
  std::string_view label;
  std::uint8_t row;
  std::int16_t width;
  const CharSet* allowed;
  void (*store)(ConfigRecord& config, std::string_view answer);
};

const std::array<Question, 10> kQuestions = {{
    {"El que envia la publicidad", "  De: ", 5, 35, &kTextChars,
     [](ConfigRecord& c, std::string_view a) { c.FromName.Assign(a); }},
    {"Destinatario", "   A: ", 6, 35, &kTextChars,
     [](ConfigRecord& c, std::string_view a) { c.ToName.Assign(a); }},
    {"Razon por la cual se envia la publicidad", "Tema: ", 7, 72, &kTextChars,
     [](ConfigRecord& c, std::string_view a) { c.Subject.Assign(a); }},
    {"Archivo que contiene la publicidad", "File: ", 8, 72, &kTextChars,
     [](ConfigRecord& c, std::string_view a) { c.AdFile.Assign(UpperCase(a)); }},
    {"Directorio donde se encuentra la Base Hudson", " Dir: ", 9, 69, &kTextChars,
     [](ConfigRecord& c, std::string_view a) {
       // A JAM base is named by its header file, which takes no backslash.
       std::string dir = UpperCase(a);
       if (!dir.empty() && dir.back() != '\\' && !formats::FormatOf(dir).names_a_file) {
         dir += '\\';
       }
       c.BaseDir.Assign(dir);
     }},
    {"Area donde se colocara la publicidad", "Area: ", 10, 3, &kDigitChars,
     [](ConfigRecord& c, std::string_view a) { c.Board = static_cast<std::uint8_t>(Number(a)); }},
    {"Dias entre cada envio de la publicidad", "Dias: ", 11, 3, &kDigitChars,
     [](ConfigRecord& c, std::string_view a) { c.IntervalDays = Low16(a); }},
    {"Zone de la direccion del que envia la publicidad (Zone:Net/Node)", "Zone: ", 12, 3,
     &kDigitChars, [](ConfigRecord& c, std::string_view a) { c.Zone = Low16(a); }},
    {"Net de la direccion del que envia la publicidad (Zone:Net/Node)", " Net: ", 13, 5,
     &kDigitChars, [](ConfigRecord& c, std::string_view a) { c.Net = Low16(a); }},
    {"Node de la direccion del que envia la publicidad (Zone:Net/Node)", "Node: ", 14, 5,
     &kDigitChars, [](ConfigRecord& c, std::string_view a) { c.Node = Low16(a); }},
}};

// The question after which the schedule's starting state is set: the interval.
constexpr std::size_t kIntervalQuestion = 6;

}  // namespace

void RunSetup(RunState& run, platform::Terminal& terminal) {
  // Every byte no answer covers stays zero, whatever the record held before.
  run.config = ConfigRecord{};

  terminal.ClearScreen();
  terminal.Write(Border('\xD6', '\xB7'));
  terminal.PlaceCursor(1, kBottomBorderRow);
  terminal.Write(Border('\xD3', '\xBD'));

  for (std::size_t q = 0; q < kQuestions.size(); ++q) {
    const Question& question = kQuestions[q];
    WriteTitle(terminal, question.description);
    // Every ending key closes the field alike; the key itself is not used.
    const fieldedit::FieldResult answer =
        fieldedit::EditField(terminal, {.column = kLabelColumn,
                                        .row = question.row,
                                        .label = question.label,
                                        .fill = kFieldFill,
                                        .max_len = question.width,
                                        .allowed = *question.allowed});
    question.store(run.config, answer.text);
    if (q == kIntervalQuestion) SetStartingState(run.date, run.config);
  }

  bool stored = false;
  try {
    stored = StoreSetupConfig(*run.env, run.config);
  } catch (const platform::FatalIoError&) {
    // The runtime-error line that ends the run goes below the form, not into
    // the last field.
    EndLineBelowForm(terminal);
    throw;
  }
  if (!stored) {
    EndLineBelowForm(terminal);
    throw platform::RunExit(kExitConfigBusy);
  }
  terminal.Write("\n");
  terminal.Flush();
  throw platform::RunExit(kSetupExitCode);
}

void RunSetupCommand(RunState& run, const TerminalOpener& open_terminal) {
  // Before the first question: answers that could not be stored are never
  // asked for.
  if (!CheckConfigWritable(*run.env)) {
    run.env->console().WriteLine(kConfigBusyLine);
    throw platform::RunExit(kExitConfigBusy);
  }
  std::unique_ptr<platform::Terminal> terminal;
  if (open_terminal) terminal = open_terminal(*run.env);
  if (!terminal) {
    run.env->console().WriteError(kNotATerminalLine);
    throw platform::RunExit(kExitNoTerminal);
  }
  // The console's colours as set-up finds them: the door kit's tracing notice
  // leaves its bright white on black in place; else light grey on black.
  constexpr std::uint8_t kLightGreyOnBlack = 0x07;
  constexpr std::uint8_t kBrightWhiteOnBlack = 0x0F;
  terminal->SetAttribute(run.kit.tracing ? kBrightWhiteOnBlack : kLightGreyOnBlack);
  // The terminal is restored when RunSetup's RunExit (or any other end)
  // leaves this scope, and before the lines that follow the form.
  int end = kSetupExitCode;
  try {
    RunSetup(run, *terminal);
  } catch (const platform::RunExit& exit) {
    end = exit.exit_code();
    if (end != kSetupExitCode && end != kExitConfigBusy) throw;
  }
  terminal.reset();
  platform::Console& console = run.env->console();
  if (end == kExitConfigBusy) {
    console.WriteLine(kConfigBusyLine);
    throw platform::RunExit(kExitConfigBusy);
  }
  for (const std::string& warning : SetupWarnings(*run.env, run.config)) {
    console.WriteError(warning);
  }
  throw platform::RunExit(kSetupExitCode);
}

}  // namespace app
