#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/terminal/vt_screen.h"

namespace terminal {
using platform::Cp437Glyph;
using platform::TextCodec;

namespace {

// Every cell, the cursor and the cursor style of the replayed terminal agree
// with the grid.
void ExpectSameScreen(const ScreenGrid& grid, const VtScreen& vt, const std::string& step) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = grid.At(column, row);
      ASSERT_EQ(vt.At(column, row).ch, Cp437Glyph(cell.ch))
          << step << " at column " << column << " row " << row;
      ASSERT_EQ(vt.At(column, row).attr, cell.attr)
          << step << " at column " << column << " row " << row;
    }
  }
  EXPECT_EQ(vt.cursor_column(), grid.cursor_column()) << step;
  EXPECT_EQ(vt.cursor_row(), grid.cursor_row()) << step;
  EXPECT_TRUE(vt.unknown().empty()) << step << ": " << vt.unknown().front();
}

struct Step {
  const char* name;
  std::function<void(ScreenGrid&)> apply;
};

TEST(TerminalRenderer, ReplayedOutputMatchesTheGridAfterEveryStep) {
  const std::vector<Step> steps = {
      {"clear", [](ScreenGrid& g) { g.Clear(); }},
      {"frame",
       [](ScreenGrid& g) {
         g.Write("\xD6" + std::string(78, '\xC4') + "\xB7");
         g.PlaceCursor(1, 3);
         g.Write("\xD3" + std::string(78, '\xC4') + "\xBD");
       }},
      {"title",
       [](ScreenGrid& g) {
         g.PlaceCursor(1, 2);
         g.Write("\xBA \xFA\xF9\xFE\xF9\xFA Destinatario" + std::string(59, ' ') + "\xBA\n");
       }},
      {"field",
       [](ScreenGrid& g) {
         for (int c = 7; c < 42; ++c) g.PutChar(c, 5, 0xB1);
         g.PlaceCursor(7, 5);
       }},
      {"typed",
       [](ScreenGrid& g) {
         g.PutChar(7, 5, 'J');
         g.PlaceCursor(8, 5);
       }},
      {"same char again", [](ScreenGrid& g) { g.PutChar(7, 5, 'J'); }},
      {"last column",
       [](ScreenGrid& g) {
         g.PutChar(80, 9, 'z');
         g.PutChar(1, 10, 'y');
       }},
      {"bottom right corner", [](ScreenGrid& g) { g.PutChar(80, 25, '#'); }},
      {"colours",
       [](ScreenGrid& g) {
         g.SetAttribute(0x1F);
         g.PlaceCursor(1, 20);
         g.Write("bright white on blue");
         g.SetAttribute(0x07);
       }},
      {"scroll",
       [](ScreenGrid& g) {
         g.PlaceCursor(1, 25);
         g.Write("last\n\n");
       }},
      {"cursor only", [](ScreenGrid& g) { g.PlaceCursor(40, 12); }},
      {"clear in colour",
       [](ScreenGrid& g) {
         g.SetAttribute(0x4E);
         g.Clear();
         g.Write("^C\n");
       }},
  };
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Utf8()));
  VtScreen vt;
  vt.Feed(renderer.Start());
  EXPECT_FALSE(vt.autowrap());
  for (const Step& step : steps) {
    step.apply(grid);
    vt.Feed(renderer.Render(grid, CursorShapeKind::kUnderline));
    ExpectSameScreen(grid, vt, step.name);
  }
  vt.Feed(renderer.Finish());
  EXPECT_TRUE(vt.autowrap());
  EXPECT_EQ(vt.cursor_style(), 0);
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Utf8()));
  grid.Clear();
  for (int c = 7; c < 42; ++c) grid.PutChar(c, 5, 0xB1);
  grid.PlaceCursor(7, 5);
  renderer.Render(grid, CursorShapeKind::kUnderline);

  // A character typed where the terminal's cursor stands, cursor one on.
  grid.PutChar(7, 5, 'a');
  grid.PlaceCursor(8, 5);
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnderline), "a");
  // Nothing changed: nothing sent.
  grid.PutChar(7, 5, 'a');
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnderline), "");
  // A cell elsewhere: one cursor move, the glyph, the move back.
  grid.PutChar(20, 5, 'b');
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnderline), "\x1b[5;20Hb\x1b[5;8H");
  // The shape changes once.
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kBlock), "\x1b[1 q");
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kBlock), "");
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnderline), "\x1b[3 q");
}

TEST(TerminalRenderer, CellsNeverSentAreNotOverwritten) {
  // Before the first clear the terminal shows what was there (the banner):
  // only cells the grid wrote go out, in colours set first (the terminal's
  // are not known yet).
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Utf8()));
  grid.PutChar(2, 3, ' ');
  grid.PlaceCursor(2, 3);
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnknown), "\x1b[3;2H\x1b[0m \x1b[3;2H");
}

TEST(TerminalRenderer, RawCodePageBytesWithoutUtf8) {
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Cp437()));
  grid.Clear();
  renderer.Render(grid, CursorShapeKind::kUnknown);
  grid.PutChar(1, 1, 0xB1);
  grid.PutChar(2, 1, 0x1B);  // a control byte must not reach the terminal as one
  grid.PutChar(3, 1, 0xA4);
  grid.PlaceCursor(4, 1);
  EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnknown), "\xB1?\xA4");
}

// Glyphs the locale's character set lacks go out as close ASCII characters.
TEST(TerminalRenderer, GlyphsInTheLocaleCharacterSet) {
  struct Case {
    const char* codeset;
    std::string sent;
  };
  const Case cases[] = {
      {"ANSI_X3.4-1968", "+-|#n.#"},
      {"ISO-8859-1", "+-|#\xF1\xB7#"},
      {"UTF-8", "╓─║▒ñ·■"},
  };
  for (const Case& c : cases) {
    ScreenGrid grid;
    TerminalRenderer renderer(FallbackCaps("xterm", *TextCodec::ForCodeset(c.codeset)));
    grid.Clear();
    renderer.Render(grid, CursorShapeKind::kUnknown);
    const std::string row = "\xD6\xC4\xBA\xB1\xA4\xFA\xFE";
    for (std::size_t i = 0; i < row.size(); ++i) {
      grid.PutChar(static_cast<int>(i) + 1, 1, static_cast<std::uint8_t>(row[i]));
    }
    grid.PlaceCursor(static_cast<int>(row.size()) + 1, 1);
    EXPECT_EQ(renderer.Render(grid, CursorShapeKind::kUnknown), c.sent) << c.codeset;
  }
}

// A window shorter than the grid: rows below it are not sent, a repaint
// sends the whole visible screen again, and a taller window brings the rest.
TEST(TerminalRenderer, VisibleRowsAndRepaint) {
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Utf8()));
  grid.Clear();
  grid.PutChar(1, 3, 'a');
  grid.PutChar(1, 20, 'b');
  grid.PlaceCursor(2, 20);
  renderer.SetVisibleRows(16);
  const std::string first = renderer.Render(grid, CursorShapeKind::kUnknown);
  EXPECT_NE(first.find("\x1b[3;1Ha"), std::string::npos) << first;
  EXPECT_EQ(first.find('b'), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 7), "\x1b[16;2H");  // the cursor kept inside

  renderer.Invalidate();
  const std::string repaint = renderer.Render(grid, CursorShapeKind::kUnknown);
  EXPECT_NE(repaint.find("\x1b[H\x1b[2J"), std::string::npos) << repaint;
  EXPECT_NE(repaint.find("\x1b[3;1Ha"), std::string::npos) << repaint;

  renderer.SetVisibleRows(25);
  renderer.Invalidate();
  const std::string taller = renderer.Render(grid, CursorShapeKind::kUnknown);
  EXPECT_EQ(taller.substr(taller.size() - 8), "\x1b[20;1Hb");  // the cursor just after it
}

TEST(TerminalRenderer, NoticeAloneThenTheWholeGridAgain) {
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("xterm", TextCodec::Utf8()));
  grid.Clear();
  grid.PutChar(5, 5, 'x');
  renderer.Render(grid, CursorShapeKind::kBlock);
  EXPECT_EQ(renderer.Notice("\xFE chica", 5), "\x1b[H\x1b[2J■ chi");
  const std::string back = renderer.Render(grid, CursorShapeKind::kBlock);
  EXPECT_NE(back.find("\x1b[5;5Hx"), std::string::npos) << back;
  EXPECT_NE(back.find("\x1b[1 q"), std::string::npos) << back;  // the shape sent again
}

TEST(TerminalRenderer, LinuxConsoleCursorShapes) {
  ScreenGrid grid;
  TerminalRenderer renderer(FallbackCaps("linux", TextCodec::Utf8()));
  EXPECT_NE(renderer.Render(grid, CursorShapeKind::kUnderline).find("\x1b[?2c"), std::string::npos);
  EXPECT_NE(renderer.Render(grid, CursorShapeKind::kBlock).find("\x1b[?6c"), std::string::npos);
  EXPECT_NE(renderer.Finish().find("\x1b[?0c"), std::string::npos);
}

TEST(TerminalCaps, TerminfoEntriesAndFallbacks) {
  const TerminalCaps xterm = LoadTerminalCaps("xterm", TextCodec::Utf8());
  if (xterm.cursor_to.empty()) GTEST_SKIP() << "no terminfo entry for xterm here";
  EXPECT_EQ(xterm.CursorTo(7, 5), "\x1b[5;7H");
  EXPECT_EQ(xterm.CursorTo(80, 25), "\x1b[25;80H");
  EXPECT_EQ(xterm.autowrap_off, "\x1b[?7l");
  bool has_up = false;
  for (const KeySequence& k : xterm.keys) has_up |= k.key.name == TermKey::Name::kUp;
  EXPECT_TRUE(has_up);

  // vt100's cursor addressing carries padding, which must not be sent.
  const TerminalCaps vt100 = LoadTerminalCaps("vt100", TextCodec::Utf8());
  ASSERT_FALSE(vt100.cursor_to.empty());
  EXPECT_EQ(vt100.CursorTo(1, 1), "\x1b[1;1H");

  const TerminalCaps unknown = LoadTerminalCaps("no-such-terminal-type", TextCodec::Utf8());
  EXPECT_TRUE(unknown.cursor_to.empty());
  EXPECT_EQ(unknown.CursorTo(3, 4), "\x1b[4;3H");
  EXPECT_EQ(unknown.cursor_underline, "\x1b[3 q");

  EXPECT_EQ(LoadTerminalCaps("linux", TextCodec::Utf8()).cursor_underline, "\x1b[?2c");
}

// Terminals that cannot carry the screen are told apart; a terminal that is
// not ANSI gets only what its entry defines.
TEST(TerminalCaps, AddressableAndSafeSequencesOnly) {
  if (LoadTerminalCaps("xterm", TextCodec::Utf8()).cursor_to.empty()) {
    GTEST_SKIP() << "no terminfo database here";
  }
  EXPECT_TRUE(LoadTerminalCaps("xterm", TextCodec::Utf8()).addressable);
  EXPECT_TRUE(LoadTerminalCaps("tmux-256color", TextCodec::Utf8()).addressable);
  EXPECT_TRUE(LoadTerminalCaps("no-such-terminal-type", TextCodec::Utf8()).addressable);
  EXPECT_FALSE(LoadTerminalCaps("dumb", TextCodec::Utf8()).addressable);
  EXPECT_FALSE(FallbackCaps("dumb", TextCodec::Utf8()).addressable);  // even without terminfo

  // tmux's entry lacks the margin switches and cursor shapes: an ANSI
  // terminal takes the common ones.
  const TerminalCaps tmux = LoadTerminalCaps("tmux-256color", TextCodec::Utf8());
  EXPECT_EQ(tmux.autowrap_off, "\x1b[?7l");
  EXPECT_TRUE(tmux.colors);

  // The VT52 addresses the cursor its own way and knows no ANSI sequence.
  const TerminalCaps vt52 = LoadTerminalCaps("vt52", TextCodec::Utf8());
  EXPECT_TRUE(vt52.addressable);
  EXPECT_EQ(vt52.CursorTo(1, 1), "\x1bY  ");
  EXPECT_FALSE(vt52.colors);
  EXPECT_EQ(vt52.reset_attributes, "");
  EXPECT_EQ(vt52.autowrap_off, "");
  EXPECT_EQ(vt52.cursor_underline, "");
  EXPECT_EQ(vt52.cursor_default, "");

  TerminalRenderer renderer(vt52);
  ScreenGrid grid;
  grid.SetAttribute(0x0F);
  grid.Clear();
  grid.Write("Hola");
  grid.PlaceCursor(7, 5);
  std::string sent = renderer.Start();
  sent += renderer.Render(grid, CursorShapeKind::kUnderline);
  sent += renderer.Finish();
  EXPECT_EQ(sent.find("\x1b["), std::string::npos) << testing::PrintToString(sent);
  EXPECT_NE(sent.find("Hola"), std::string::npos);
}

}  // namespace
}  // namespace terminal
