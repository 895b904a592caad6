// The capability tables' format codes: each spells its codec name, and only listed codes name one.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "protocol/CapabilityTableWire.h"

// Each code, read high byte first, must equal its codec name in capitals padded with spaces to
// four bytes. For example, "y8" becomes 'Y','8',' ',' '. codecOfFourcc must map it back, names
// must be unique, and the list must be exactly five codecs.
TEST(CapabilityTableWireTest, EachCodeSpellsItsCodecInCapitalsPaddedWithSpaces) {
    std::set<std::string> codecs;
    for (const protocol::ProfileCode& row : protocol::kProfileCodes) {
        std::string spelled;
        // Shifts of 24, 16, 8 and 0 take the bytes from high to low.
        for (int shift = 24; shift >= 0; shift -= 8) spelled += static_cast<char>((row.code >> shift) & 0xFF);
        std::string expected;
        for (char c : row.codec) expected += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        expected.resize(4, ' ');
        EXPECT_EQ(spelled, expected) << row.codec;
        EXPECT_EQ(protocol::codecOfFourcc(row.code), row.codec);
        EXPECT_TRUE(codecs.insert(std::string(row.codec)).second) << row.codec;
    }
    EXPECT_EQ(codecs, (std::set<std::string>{"mjpg", "y8", "y10", "y14", "rle"}));
}

// Unlisted codes give no codec. These include zero, codecs absent from the list, "MJPG" with its
// bytes reversed, and lower-case 'y8', so byte order and case both matter.
TEST(CapabilityTableWireTest, CodesOutsideTheListNameNoCodec) {
    for (uint32_t code : {0u, protocol::fourcc('Y', '1', '6', ' '), protocol::fourcc('H', '2', '6', '4'),
                          protocol::fourcc('G', 'P', 'J', 'M'), protocol::fourcc('y', '8', ' ', ' ')}) {
        EXPECT_FALSE(protocol::codecOfFourcc(code).has_value()) << std::hex << code;
    }
}
