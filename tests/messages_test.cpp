// The message boxes: Russian text whatever the ANSI code page, the path in
// quotes, no owner, an empty caption and one OK button.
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
        const char *text;
        const char *utf8;
    } rows[] = {{MessageBadParameters, "Неверные параметры"},
                {MessageFileRead, "Ошибка чтения файла"},
                {MessageNoMemory, "Недостаточно оперативной памяти"},
                {MessageClipboard, "Ошибка доступа к буферу обмена"}};
    for (auto &row : rows) {
        // Whatever the process's ANSI code page, the texts are code page 1251.
        for (UINT ansi : {1251u, 65001u}) {
            StandInReset();
            StandInSetAnsiCodePage(ansi);
            ReportError(row.text);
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
        {1251, std::string(439, 'x'), std::string(439, 'x')},
        {65001, std::string(439, 'x'), std::string(439, 'x')},
    };
    for (auto &row : rows) {
        StandInReset();
        StandInSetAnsiCodePage(row.ansi);
        ReportFileError(MessageFileRead, row.path.c_str());
        ASSERT_EQ(StandInBoxes().size(), 1u);
        EXPECT_EQ(StandInBoxes()[0].text, "Ошибка чтения файла \"" + row.shown + "\"");
    }
}

// A path that cannot be converted still leaves a readable message.
TEST_F(MessagesTest, APathThatCannotBeConvertedLeavesTheMessage) {
    StandInSetAnsiCodePage(65001);
    ReportFileError(MessageFileRead, "D:\\\xFF\xFE.txt");
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, "Ошибка чтения файла \"\"");
}

}  // namespace
