// The message boxes: Russian text with no conversion at run time, the path in
// quotes as far as it can be converted, no owner, an empty caption and one OK
// button.
#include <gtest/gtest.h>

#include "messages.h"
#include "standin.h"

namespace {

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

TEST_F(MessagesTest, TheFourTextsReadAsRussian) {
    const struct {
        const char16_t *text;
        const char *utf8;
    } rows[] = {{MessageBadParameters, "Неверные параметры"},
                {MessageFileRead, "Ошибка чтения файла"},
                {MessageNoMemory, "Недостаточно оперативной памяти"},
                {MessageClipboard, "Ошибка доступа к буферу обмена"}};
    for (auto &row : rows) {
        // Nothing is converted, so nothing can fail to be.
        for (bool conversionsFail : {false, true}) {
            StandInReset();
            if (conversionsFail) StandInFail(CALL_MULTIBYTETOWIDECHAR, 1, true);
            ReportError(row.text);
            EXPECT_EQ(StandInCallCount(CALL_MULTIBYTETOWIDECHAR), 0);
            ASSERT_EQ(StandInBoxes().size(), 1u);
            const StandInBox &box = StandInBoxes()[0];
            EXPECT_EQ(box.text, row.utf8);
            EXPECT_EQ(box.caption, "");
            EXPECT_FALSE(box.hasOwner);
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
        }
    }
}

TEST_F(MessagesTest, AFileErrorQuotesThePathInTheAnsiCodePage) {
    const struct {
        UINT ansi;
        std::string path;
        std::string shown;
    } rows[] = {
        {1251, "D:\\\xCF\xF0\xE0\xE2\xE8\xEB\xE0\\r.txt", "D:\\Правила\\r.txt"},
        {65001, "D:\\Правила\\r.txt", "D:\\Правила\\r.txt"},
        {1251, std::string(1023, 'x'), std::string(1023, 'x')},
        {65001, "D:\\" + std::string(500, 'x') + "\\Правила.txt",
         "D:\\" + std::string(500, 'x') + "\\Правила.txt"},
    };
    for (auto &row : rows) {
        StandInReset();
        StandInSetAnsiCodePage(row.ansi);
        ReportFileError(MessageFileRead, row.path.c_str());
        ASSERT_EQ(StandInBoxes().size(), 1u);
        EXPECT_EQ(StandInBoxes()[0].text, "Ошибка чтения файла \"" + row.shown + "\"");
    }
}

// A path that cannot be converted is shown byte for byte, ASCII as it is and
// every other byte as U+FFFD, and the message always.
TEST_F(MessagesTest, APathThatCannotBeConvertedIsShownAsFarAsItCanBe) {
    const struct {
        const char *shows;
        bool conversionFails;
        std::string path;
        std::string shown;
    } rows[] = {
        {"invalid UTF-8", false, "D:\\\xFF\xFE.txt", "D:\\\uFFFD\uFFFD.txt"},
        {"the conversion fails", true, "D:\\\xD0\x9F.txt", "D:\\\uFFFD\uFFFD.txt"},
        {"the longest path", true, std::string(1023, 'x'), std::string(1023, 'x')},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetAnsiCodePage(65001);
        if (row.conversionFails) StandInFail(CALL_MULTIBYTETOWIDECHAR, 1, true);
        ReportFileError(MessageFileRead, row.path.c_str());
        ASSERT_EQ(StandInBoxes().size(), 1u);
        EXPECT_EQ(StandInBoxes()[0].text, "Ошибка чтения файла \"" + row.shown + "\"");
    }
}

}  // namespace
