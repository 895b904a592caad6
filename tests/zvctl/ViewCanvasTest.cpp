// The live view's picture: cell layout, pictures copied or scaled into their cells, grey drawn as
// grey, notes where there is no picture, and the built-in font.
#include "zvctl/ViewCanvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "zvctl/BitmapText.h"

using zvctl::BitmapText;
using zvctl::Image;
using zvctl::ViewCanvas;
using zvctl::ViewTile;

namespace {

Image gradient(uint32_t width, uint32_t height, uint32_t channels) {
    Image image{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 640);
    return image;
}

std::array<uint8_t, 3> pixel(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * image.channels];
    return image.channels == 1 ? std::array<uint8_t, 3>{p[0], p[0], p[0]} : std::array<uint8_t, 3>{p[0], p[1], p[2]};
}

constexpr uint32_t kTop = ViewCanvas::kCaptionHeight;

}  // namespace

TEST(ViewCanvas, CellsGoTwoToARow) {
    const struct {
        size_t cells;
        uint32_t width, height;
    } cases[] = {{1, 640, 424}, {2, 1280, 424}, {3, 1280, 848}, {5, 1280, 1272}};
    for (const auto& c : cases) {
        ViewCanvas canvas(c.cells);
        EXPECT_EQ(canvas.width(), c.width) << c.cells;
        EXPECT_EQ(canvas.height(), c.height) << c.cells;
        EXPECT_EQ(canvas.width() * 3 % 4, 0u) << "RGB rows need no padding";
    }
}

// A picture of the cell's size (depth with its legend) is copied pixel for pixel under the caption.
TEST(ViewCanvas, APictureThatFitsIsCopiedExactly) {
    ViewCanvas canvas(2);
    const Image depth = gradient(640, 400, 3);
    const Image& out = canvas.compose({{"depth", &depth, ""}, {"ir", nullptr, ""}});
    for (uint32_t y : {0u, 199u, 399u}) {
        for (uint32_t x : {0u, 320u, 639u}) EXPECT_EQ(pixel(out, x, kTop + y), pixel(depth, x, y)) << x << "," << y;
    }
}

// Larger pictures are halved to fit and centred; grey ones become grey RGB.
TEST(ViewCanvas, LargerPicturesAreScaledAndCentred) {
    ViewCanvas canvas(2);
    const Image colour = gradient(1280, 720, 3);
    const Image grey = gradient(1280, 800, 1);
    const Image& out = canvas.compose({{"color", &colour, ""}, {"ir", &grey, ""}});
    // 1280x720 becomes 640x360, 20 rows from the cell's top.
    EXPECT_EQ(pixel(out, 0, kTop + 20), pixel(colour, 0, 0));
    EXPECT_EQ(pixel(out, 10, kTop + 20 + 5), pixel(colour, 20, 10));
    EXPECT_EQ(pixel(out, 0, kTop + 19), (std::array<uint8_t, 3>{0, 0, 0})) << "above the picture stays black";
    EXPECT_EQ(pixel(out, 640 + 7, kTop + 3), pixel(grey, 14, 6));
}

// Without a picture (or with one whose pixels do not fill its size) the note is drawn instead.
TEST(ViewCanvas, ANoteStandsWhereThereIsNoPicture) {
    ViewCanvas canvas(2);
    Image broken = gradient(640, 400, 3);
    broken.pixels.resize(1000);
    const Image& out = canvas.compose({{"depth", nullptr, "no data for 3 s"}, {"ir", &broken, ""}});
    const auto amberIn = [&](uint32_t left) {
        size_t amber = 0;
        for (uint32_t y = kTop; y < out.height; ++y) {
            for (uint32_t x = left; x < left + 640; ++x) amber += pixel(out, x, y) == std::array<uint8_t, 3>{255, 190, 60};
        }
        return amber;
    };
    EXPECT_GT(amberIn(0), 50u);
    EXPECT_EQ(amberIn(640), 0u);
    EXPECT_EQ(pixel(out, 640 + 320, kTop + 200), (std::array<uint8_t, 3>{0, 0, 0})) << "the short picture is left out";
}

TEST(BitmapText, DrawsItsGlyphsAndStaysInside) {
    Image image{12, 9, 3, std::vector<uint8_t>(12 * 9 * 3)};
    BitmapText::draw(image, 0, 0, "1", 1, {255, 255, 255});
    const auto rows = BitmapText::glyph('1');
    for (uint32_t y = 0; y < BitmapText::kGlyphHeight; ++y) {
        for (uint32_t x = 0; x < BitmapText::kGlyphWidth; ++x) {
            EXPECT_EQ(pixel(image, x, y)[0] != 0, (rows[y] >> (4 - x) & 1) != 0) << x << "," << y;
        }
    }
    // Text running off the right and bottom edges is cut, not wrapped onto the next row.
    BitmapText::draw(image, 9, 5, "10", 1, {1, 2, 3});
    EXPECT_EQ(pixel(image, 11, 5), (std::array<uint8_t, 3>{1, 2, 3})) << "the part inside is drawn";
    for (uint32_t y = 6; y < 9; ++y) EXPECT_EQ(pixel(image, 0, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
    EXPECT_EQ(BitmapText::width("fps", 2), 36u);
}

TEST(BitmapText, UpperCaseIsDrawnAsLowerCaseAndUnknownMarksAsAQuestionMark) {
    EXPECT_EQ(BitmapText::glyph('A'), BitmapText::glyph('a'));
    EXPECT_EQ(BitmapText::glyph('#'), BitmapText::glyph('?'));
    EXPECT_NE(BitmapText::glyph('g'), BitmapText::glyph('9')) << "g has its descender";
}
