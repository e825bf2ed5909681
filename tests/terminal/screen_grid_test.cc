#include "terminal/screen_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

TEST(ScreenGrid, WriteWrapsAfterColumn80AndNewLineGoesToColumn1) {
  ScreenGrid grid;
  grid.PlaceCursor(75, 2);
  grid.Write("abcdefgh");
  EXPECT_EQ(grid.RowText(2), Spaces(74) + "abcdef");
  EXPECT_EQ(grid.RowText(3), "gh" + Spaces(78));
  EXPECT_EQ(grid.cursor_column(), 3);
  EXPECT_EQ(grid.cursor_row(), 3);
  grid.Write("\n");
  EXPECT_EQ(grid.cursor_column(), 1);
  EXPECT_EQ(grid.cursor_row(), 4);
  grid.Write("xy\rZ");
  EXPECT_EQ(grid.RowText(4), "Zy" + Spaces(78));
}

TEST(ScreenGrid, AFullRowThenLineEndLeavesARowBetween) {
  // As on the PC console: the 80th character moves the cursor on by itself.
  ScreenGrid grid;
  grid.Write(std::string(80, '-') + "\n");
  EXPECT_EQ(grid.cursor_row(), 3);
}

TEST(ScreenGrid, LineEndOnTheLastRowScrollsUp) {
  ScreenGrid grid;
  grid.PlaceCursor(1, 1);
  grid.Write("top");
  grid.PlaceCursor(1, 25);
  grid.Write("bottom\n");
  EXPECT_EQ(grid.RowText(1), Spaces(80));
  EXPECT_EQ(grid.RowText(24), "bottom" + Spaces(74));
  EXPECT_EQ(grid.RowText(25), Spaces(80));
  EXPECT_EQ(grid.cursor_row(), 25);
  EXPECT_EQ(grid.TakeChanges().scrolled, 1);
}

TEST(ScreenGrid, PutCharKeepsAttributeAndCursorAndIgnoresCellsOffScreen) {
  ScreenGrid grid;
  grid.SetAttribute(0x1E);
  grid.Clear();
  grid.PlaceCursor(10, 10);
  grid.PutChar(5, 5, 0xB1);
  grid.PutChar(0, 5, 'x');
  grid.PutChar(81, 5, 'x');
  grid.PutChar(5, 26, 'x');
  EXPECT_EQ(grid.At(5, 5), (Cell{0xB1, 0x1E}));
  EXPECT_EQ(grid.cursor_column(), 10);
  grid.PlaceCursor(0, 3);
  grid.PlaceCursor(3, 26);
  EXPECT_EQ(grid.cursor_column(), 10);
  EXPECT_EQ(grid.cursor_row(), 10);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(grid.RowText(row), row == 5 ? Spaces(4) + "\xB1" + Spaces(75) : Spaces(80));
  }
}

TEST(ScreenGrid, ChangesNameTheWrittenCellsOnce) {
  ScreenGrid grid;
  grid.Clear();
  grid.PutChar(3, 2, 'a');
  const GridChanges first = grid.TakeChanges();
  EXPECT_TRUE(first.cleared);
  EXPECT_EQ(first.cells.count(), 1u);
  EXPECT_TRUE(first.cells.test(ScreenGrid::Index(3, 2)));
  const GridChanges second = grid.TakeChanges();
  EXPECT_FALSE(second.cleared);
  EXPECT_EQ(second.cells.count(), 0u);
}

}  // namespace
}  // namespace terminal
