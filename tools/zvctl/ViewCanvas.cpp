// Lays the live view's streams out in one RGB picture.
#include "ViewCanvas.h"

#include <algorithm>
#include <cstring>

#include "BitmapText.h"

namespace zvctl {

namespace {

constexpr uint8_t kCaptionGrey = 40;
constexpr uint32_t kMargin = 4;
constexpr BitmapText::Colour kWhite{255, 255, 255};
constexpr BitmapText::Colour kAmber{255, 190, 60};

}  // namespace

// Two columns for two or more cells, one for a single cell or none, and as many rows as the cells
// need: 3 cells give 2 columns and (3 + 1) / 2 = 2 rows, so a 1280 x 848 canvas; 0 cells still get
// one 640 x 424 cell.
ViewCanvas::ViewCanvas(size_t cells) {
    mColumns = cells > 1 ? 2 : 1;
    const auto rows = static_cast<uint32_t>((std::max<size_t>(cells, 1) + mColumns - 1) / mColumns);
    mCanvas.width = mColumns * kCellWidth;
    mCanvas.height = rows * (kCaptionHeight + kPictureHeight);
    mCanvas.channels = 3;
    mCanvas.pixels.assign(size_t{mCanvas.width} * mCanvas.height * 3, 0);
}

const Image& ViewCanvas::compose(const std::vector<ViewTile>& tiles) {
    // Clearing first keeps a cell whose picture went away from showing the previous compose's
    // pixels.
    std::fill(mCanvas.pixels.begin(), mCanvas.pixels.end(), 0);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const auto column = static_cast<uint32_t>(i % mColumns), row = static_cast<uint32_t>(i / mColumns);
        const uint32_t top = row * (kCaptionHeight + kPictureHeight);
        // Tiles beyond the rows laid out at construction are dropped rather than drawn below the
        // canvas.
        if (top >= mCanvas.height) break;
        drawCell(column * kCellWidth, top, tiles[i]);
    }
    return mCanvas;
}

void ViewCanvas::drawCell(uint32_t left, uint32_t top, const ViewTile& tile) {
    fill(left, top, kCellWidth, kCaptionHeight, kCaptionGrey);
    const uint32_t textTop = top + (kCaptionHeight - BitmapText::kGlyphHeight * kTextScale) / 2;
    BitmapText::draw(mCanvas, left + kMargin, textTop, tile.caption, kTextScale, kWhite);
    const Image* p = tile.picture;
    // A picture is drawn only when it is grey or RGB and holds at least width x height x channels
    // bytes; otherwise the cell shows just its caption and note.
    const bool shown = p != nullptr && p->width != 0 && p->height != 0 && (p->channels == 1 || p->channels == 3) &&
                       p->pixels.size() >= size_t{p->width} * p->height * p->channels;
    if (shown) blit(left, top + kCaptionHeight, *tile.picture);
    if (!tile.note.empty()) {
        // A note over a picture sits on a band of its own so that it stays readable.
        const uint32_t noteTop =
            top + kCaptionHeight + (shown ? kPictureHeight - 3 * kCaptionHeight : kPictureHeight / 2);
        fill(left, noteTop, kCellWidth, kCaptionHeight, kCaptionGrey);
        BitmapText::draw(mCanvas, left + kMargin, noteTop + 5, tile.note, 1, kAmber);
    }
}

// Nearest-neighbour scaling to fit the cell, centred; a picture that fits exactly is copied
// pixel for pixel, so the depth legend keeps its look.
void ViewCanvas::blit(uint32_t left, uint32_t top, const Image& picture) {
    // The smaller ratio keeps the aspect: 1280 x 800 gives 0.5 and fills 640 x 400 exactly, while
    // 320 x 240 gives 1.667, so 533 x 400, centred 53 pixels in from the left.
    const double scale = std::min(double(kCellWidth) / picture.width, double(kPictureHeight) / picture.height);
    const auto width = std::max<uint32_t>(1, static_cast<uint32_t>(picture.width * scale));
    const auto height = std::max<uint32_t>(1, static_cast<uint32_t>(picture.height * scale));
    const uint32_t x0 = left + (kCellWidth - width) / 2, y0 = top + (kPictureHeight - height) / 2;
    const bool grey = picture.channels == 1;
    for (uint32_t y = 0; y < height; ++y) {
        // Source rows and columns come from dividing back by the scale and are clamped to the last
        // one, so rounding never reads past the picture.
        const uint32_t sy = std::min(picture.height - 1, static_cast<uint32_t>(y / scale));
        uint8_t* out = &mCanvas.pixels[(size_t{y0 + y} * mCanvas.width + x0) * 3];
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            const uint32_t sx = std::min(picture.width - 1, static_cast<uint32_t>(x / scale));
            const size_t at = size_t{sy} * picture.width + sx;
            if (grey) {
                std::memset(out, picture.pixels[at], 3);
            } else {
                std::memcpy(out, &picture.pixels[at * 3], 3);
            }
        }
    }
}

void ViewCanvas::fill(uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint8_t grey) {
    // Rows are clipped at the canvas bottom; columns are not, so callers pass a width that stays
    // inside the row.
    for (uint32_t y = top; y < std::min(top + height, mCanvas.height); ++y) {
        std::memset(&mCanvas.pixels[(size_t{y} * mCanvas.width + left) * 3], grey, size_t{width} * 3);
    }
}

}  // namespace zvctl
