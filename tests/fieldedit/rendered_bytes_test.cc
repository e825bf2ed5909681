// What the host terminal would be sent per key while a field is edited: the
// editor's drawing through the renderer of the host terminal, measured at
// every key read (where the host terminal sends its changes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldedit/field_editor.h"
#include "terminal/terminal_renderer.h"
#include "testing/mem_terminal.h"

namespace fieldedit {
namespace {

// Bytes sent before each key read, for a field like setup's first question.
std::vector<std::size_t> BytesPerKey(const std::string& initial, const std::string& keys) {
  test_doubles::MemTerminal terminal;
  terminal::TerminalRenderer renderer(terminal::FallbackCaps("xterm", platform::TextCodec::Utf8()));
  terminal.ClearScreen();
  terminal.QueueKeys(keys);
  std::vector<std::size_t> sent;
  terminal.OnReadKey([&](const test_doubles::MemTerminal& t) {
    const terminal::CursorShapeKind shape = t.cursor_shape().first_line >= 4
                                                ? terminal::CursorShapeKind::kUnderline
                                                : terminal::CursorShapeKind::kBlock;
    sent.push_back(renderer.Render(terminal.mutable_grid(), shape).size());
  });
  EditField(terminal, {.row = 5,
                       .label = "  De: ",
                       .initial = initial,
                       .fill = 0xB1,
                       .max_len = 35,
                       .allowed = CharSet::Range(32, 255)});
  return sent;
}

TEST(RenderedBytes, ATypedCharacterSendsAFewBytes) {
  const std::vector<std::size_t> sent = BytesPerKey("", "Juan Perez\r");
  ASSERT_EQ(sent.size(), 11u);
  // sent[0] is the first drawing (clear, label, field); every later entry is
  // one typed character's update.
  std::size_t most = 0;
  for (std::size_t k = 1; k < sent.size(); ++k) most = std::max(most, sent[k]);
  RecordProperty("bytes_per_typed_character", static_cast<int>(most));
  EXPECT_LE(most, 24u);
  EXPECT_GE(sent[0], 35u);  // the whole field went out once
}

TEST(RenderedBytes, InsertingRedrawsOnlyTheShiftedCells) {
  // Home, then one character in front of a 20-character text: 21 cells change
  // (the text moves one on), each a one-byte glyph, plus two cursor moves.
  const std::vector<std::size_t> sent =
      BytesPerKey("abcdefghijklmnopqrst", std::string("\0GX\r", 4));
  ASSERT_EQ(sent.size(), 4u);
  RecordProperty("bytes_for_insert_before_20_characters", static_cast<int>(sent[3]));
  EXPECT_LE(sent[3], 21u + 2 * 8u);
}

}  // namespace
}  // namespace fieldedit
