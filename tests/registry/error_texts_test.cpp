#include "registry/error_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace davora::testing {
namespace {

// Every code the library and the project's plug-ins give has a sentence of its own.
TEST(ErrorTexts, EveryCodeGivenHasItsOwnSentence) {
    const int32_t given[] = {0, 1, 2, 3, 4, 5, 8, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    for (int32_t code : given) {
        SCOPED_TRACE(code);
        std::string text = ErrorText(code);
        EXPECT_EQ(text.find("unknown"), std::string::npos);
        for (int32_t other : given) {
            if (other != code) {
                EXPECT_NE(text, ErrorText(other));
            }
        }
    }
    EXPECT_EQ(ErrorText(5), "the input file could not be opened");
    EXPECT_EQ(ErrorText(7), "unknown error 7");
    EXPECT_EQ(ErrorText(-3), "unknown error -3");
}

// The length comes back whatever the buffer; a short buffer gets what fits, ended.
TEST(ErrorTexts, TheBufferTakesWhatFitsAndTheLengthIsWhole) {
    const std::string whole = ErrorText(22);
    const auto length = static_cast<int32_t>(whole.size());
    const struct {
        int32_t size;
        std::string written;
    } rows[] = {{0, ""}, {1, ""}, {5, whole.substr(0, 4)}, {length, whole.substr(0, whole.size() - 1)},
                {length + 1, whole}, {200, whole}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        char narrow[256];
        char16_t wide[256];
        std::memset(narrow, 'x', sizeof narrow);
        std::fill(std::begin(wide), std::end(wide), u'x');
        EXPECT_EQ(AllGetErrorText(22, narrow, row.size), length);
        EXPECT_EQ(AllGetErrorTextW(22, wide, row.size), length);
        if (row.size == 0) {
            EXPECT_EQ(narrow[0], 'x') << "nothing written";
            EXPECT_EQ(wide[0], u'x');
            continue;
        }
        EXPECT_EQ(std::string(narrow), row.written);
        EXPECT_EQ(std::u16string(wide), std::u16string(row.written.begin(), row.written.end()));
        EXPECT_EQ(narrow[row.written.size() + 1], 'x') << "nothing past the terminator";
    }
    EXPECT_EQ(AllGetErrorText(22, nullptr, 10), length);
}

}  // namespace
}  // namespace davora::testing
