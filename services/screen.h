#pragma once

#include <array>
#include <cstdint>

namespace rovenda {

// The display modes of the machine.
enum class DisplayMode {
    text40,     // 40 x 25 characters
    text80,     // 80 x 25 characters
    colour320,  // 320 x 200 pixels, four colours, 40 x 25 text cells
    mono640,    // 640 x 200 pixels, two colours, 80 x 25 text cells
};

// The display memory and its state: the pixels of the graphics modes, the text grid
// (kept in every mode: the character last printed in each cell), the cursor, the colour
// switch, the background and the palette. The services draw into it; hosts show it.
class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int maxColumns = 80;
    static constexpr int maxWidth = 640;
    static constexpr int height = 200;

    DisplayMode mode() const { return mode_; }
    bool colourBurst() const { return colourBurst_; }
    bool graphics() const {
        return mode_ == DisplayMode::colour320 || mode_ == DisplayMode::mono640;
    }
    int columns() const {
        return mode_ == DisplayMode::text40 || mode_ == DisplayMode::colour320 ? 40 : 80;
    }
    // Width in pixels of the picture: 320 or 640 (text modes count as their cell grids).
    int width() const { return columns() * 8; }

    // Changes the mode and the colour switch, clears the screen and loads the mode's
    // defaults.
    void setMode(DisplayMode mode, bool colourBurst);
    // Every pixel to colour 0, every text cell blank, the cursor home.
    void clear();

    int background() const { return background_; }
    int palette() const { return palette_; }
    void setColours(int background, int palette);

    std::uint8_t pixel(int x, int y) const { return pixels_[index(x, y)]; }
    // Row y of the pixels, width() of them, for reading a row at once.
    const std::uint8_t* pixelRow(int y) const { return &pixels_[index(0, y)]; }
    void setPixel(int x, int y, std::uint8_t colour) {
        pixels_[index(x, y)] = colour;
        touch();
    }
    bool onScreen(int x, int y) const { return x >= 0 && y >= 0 && x < width() && y < height; }
    // Pixels x .. x + count - 1 of row y, for a drawing that changes many at once: counts
    // as one change. The span must lie on the screen.
    std::uint8_t* pixelsForDrawing(int x, int y) {
        touch();
        return &pixels_[index(x, y)];
    }
    // The same for a block whose top-left pixel is (x, y): row r of it starts `rowStride`
    // bytes after row r - 1. The block must lie on the screen.
    static constexpr int rowStride = maxWidth;

    // The text grid: 0 where nothing was printed since the screen was last cleared.
    char cell(int row, int column) const { return cells_[cellIndex(row, column)]; }
    void setCell(int row, int column, char c) {
        cells_[cellIndex(row, column)] = c;
        touch();
    }

    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    void setCursor(int row, int column) {
        cursorRow_ = row;
        cursorColumn_ = column;
    }

    // Moves text rows first+1..last up by one, blanking row `last` (pixels too in the
    // graphics modes).
    void scrollUp(int first, int last);

    // The last point referenced by a drawing call.
    int penX() const { return penX_; }
    int penY() const { return penY_; }
    void setPen(int x, int y) {
        penX_ = x;
        penY_ = y;
    }

    // Colour the text is drawn in on the graphics screens.
    std::uint8_t textColour() const { return mode_ == DisplayMode::mono640 ? 1 : 3; }

    // Bumped by every change of what the screen shows: lets a host present only new frames.
    std::uint64_t version() const { return version_; }

private:
    static int index(int x, int y) { return y * maxWidth + x; }
    static int cellIndex(int row, int column) { return (row - 1) * maxColumns + (column - 1); }
    // The columns of pixels the mode can draw in: none in the text modes.
    int pixelWidth() const { return graphics() ? width() : 0; }
    void touch() {
        ++version_;
        blank_ = false;
    }

    DisplayMode mode_ = DisplayMode::text80;
    bool colourBurst_ = true;
    int background_ = 0;
    int palette_ = 0;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    int penX_ = 0;
    int penY_ = 0;
    std::array<std::uint8_t, maxWidth * height> pixels_{};
    std::array<char, maxColumns * rows> cells_{};
    std::uint64_t version_ = 0;
    // Nothing drawn or printed since the last clear: a clear has no memory to wipe (a
    // change of mode clears, and the game changes mode several times in a row).
    bool blank_ = true;
    // The widest pixelWidth of the modes left since the pixels were last wiped: every
    // pixel right of it, and right of the current mode's, is 0.
    int drawnWidth_ = 0;
};

}  // namespace rovenda
