// Judging a firmware file before an upload: the camera trailer's fields, which camera takes an
// image, and board images.
#include "zvclient/FirmwareImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using zvclient::FirmwareImage;

namespace {

using Bytes = std::vector<uint8_t>;

// body bytes of filler, then a trailer naming productId (vendor 0x2BC5).
Bytes cameraImage(size_t body, uint16_t productId, const std::string& version, uint32_t magic = 0xA55ACDDC) {
    // Filler of 0x11 comes first; the trailer sits at the very end of the image.
    Bytes image(body, 0x11);
    Bytes t(FirmwareImage::kTrailerBytes, 0);
    // Magic little-endian in bytes 0–3, vendor 0x2BC5 at 4–5, product at 6–7, name at 8 and
    // version at 28, at most 72 bytes; the rest stays zero, so shorter strings end in a zero byte.
    for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(magic >> (8 * i));
    t[4] = 0xC5;
    t[5] = 0x2B;
    t[6] = static_cast<uint8_t>(productId);
    t[7] = static_cast<uint8_t>(productId >> 8);
    std::memcpy(&t[8], "camera-fw", 9);
    std::memcpy(&t[28], version.data(), std::min<size_t>(version.size(), 72));
    image.insert(image.end(), t.begin(), t.end());
    return image;
}

Bytes boardImage(size_t size) {
    Bytes image(size, 0);
    // Only the prefix is set; the rest of the image is zeros.
    std::memcpy(image.data(), FirmwareImage::kBoardPrefix.data(), FirmwareImage::kBoardPrefix.size());
    return image;
}

TEST(FirmwareImage, TrailerFields) {
    const auto trailer = FirmwareImage::trailer(cameraImage(500, 0x0C00, "1.2.3"));
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->vendorId, 0x2BC5);
    EXPECT_EQ(trailer->productId, 0x0C00);
    EXPECT_EQ(trailer->name, "camera-fw");
    EXPECT_EQ(trailer->version, "1.2.3");
}

TEST(FirmwareImage, VersionFillingItsFieldEndsAtTheTrailer) {
    // 72 'v's leave no zero byte in the version field, so the version must be bounded by the
    // field's length rather than a terminator.
    const auto trailer = FirmwareImage::trailer(cameraImage(0, 0x0C00, std::string(72, 'v')));
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->version, std::string(72, 'v'));
}

TEST(FirmwareImage, NoTrailerWithoutMagicOrRoom) {
    // A magic one above the expected value yields no trailer.
    EXPECT_FALSE(FirmwareImage::trailer(cameraImage(10, 0x0C00, "1", 0xA55ACDDD)));
    const Bytes whole = cameraImage(0, 0x0C00, "1");
    EXPECT_TRUE(FirmwareImage::trailer(whole));
    // Dropping the first byte leaves one byte fewer than a trailer needs.
    EXPECT_FALSE(FirmwareImage::trailer(Bytes(whole.begin() + 1, whole.end())));
    EXPECT_FALSE(FirmwareImage::trailer(Bytes{}));
}

TEST(FirmwareImage, KindAgainstTheBoxCamera) {
    using Kind = FirmwareImage::Kind;
    Bytes cutShort = boardImage(100);
    // Keeps one byte less than the board prefix, so the image cannot match it.
    cutShort.resize(FirmwareImage::kBoardPrefix.size() - 1);
    const struct {
        const char* what;
        Bytes image;
        int camera;
        Kind kind;
    } cases[] = {
        {"same product", cameraImage(64, 0x0C00, "2"), 0x0C00, Kind::Camera},
        {"line image on the line's camera", cameraImage(64, 0x06A8, "2"), 0x0C00, Kind::Camera},
        {"line image on another camera", cameraImage(64, 0x06A8, "2"), 0x0C01, Kind::None},
        {"other product", cameraImage(64, 0x0C01, "2"), 0x0C00, Kind::None},
        {"no camera", cameraImage(64, 0x0C00, "2"), 0, Kind::None},
        {"board image", boardImage(4096), 0x0C00, Kind::Board},
        {"board image, no camera", boardImage(4096), 0, Kind::Board},
        {"prefix cut short", cutShort, 0x0C00, Kind::None},
        {"neither", Bytes(4096, 0x5A), 0x0C00, Kind::None},
    };
    // A 0x06A8 image is accepted on a 0x0C00 camera but not on 0x0C01, camera 0 refuses camera
    // images yet still gives Board for board images, and 4096 bytes of 0x5A carry neither trailer
    // nor prefix.
    for (const auto& c : cases) EXPECT_EQ(FirmwareImage::kindFor(c.image, c.camera), c.kind) << c.what;
}

}  // namespace
