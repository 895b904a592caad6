// Lays the live view's streams out in one RGB picture: a grid of cells, each a caption line over
// the stream's newest picture scaled to fit (grey drawn as grey), or a note where there is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngEncoder.h"

namespace zvctl {

struct ViewTile {
    std::string caption;             // stream name, frame rate, age
    const Image* picture = nullptr;  // nothing, or width 0: the note is shown instead
    std::string note;                // why there is no picture, or why it is old
};

class ViewCanvas {
public:
    static constexpr uint32_t kCellWidth = 640;
    static constexpr uint32_t kPictureHeight = 400;
    static constexpr uint32_t kCaptionHeight = 24;
    static constexpr uint32_t kTextScale = 2;

    // A canvas for this many cells, two to a row (one alone takes a row of its own).
    explicit ViewCanvas(size_t cells);
    uint32_t width() const { return mCanvas.width; }
    uint32_t height() const { return mCanvas.height; }
    // Draws the tiles in order, one per cell.
    const Image& compose(const std::vector<ViewTile>& tiles);

private:
    void drawCell(uint32_t left, uint32_t top, const ViewTile& tile);
    void blit(uint32_t left, uint32_t top, const Image& picture);
    void fill(uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint8_t grey);

    uint32_t mColumns = 1;
    Image mCanvas;
};

}  // namespace zvctl
