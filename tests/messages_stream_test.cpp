// The console face of the messages: one line on the standard error stream a
// message, in Russian or in English, the path in quotes; nothing in a box.
#include <gtest/gtest.h>

#include "console_test_support.h"
#include "load.h"
#include "messages.h"
#include "standin.h"
#include "stream.h"

namespace {

class MessagesStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StandInReset();
        BeginStreams();
    }
    void TearDown() override {
        EndStreams();
        SetMessagesEnglish(0);
        StandInReset();
    }
};

TEST_F(MessagesStreamTest, EachMessageIsOneLineInTheChosenLanguage) {
    const struct {
        const char16_t *text;
        const char *russian;
        const char *english;
    } rows[] = {
        {MessageBadParameters, "Неверные параметры", "Invalid parameters"},
        {MessageFileRead, "Ошибка чтения файла", "Error reading the file"},
        {MessageNoMemory, "Недостаточно оперативной памяти", "Not enough memory"},
        {MessageClipboard, "Ошибка доступа к буферу обмена", "Error accessing the clipboard"}};
    std::string expected;
    for (int english : {0, 1}) {
        SetMessagesEnglish(english);
        for (auto &row : rows) {
            ReportError(row.text);
            expected += std::string("clipsubstc: ") + (english ? row.english : row.russian) + "\n";
        }
    }
    EXPECT_EQ(ErrorWritten(), expected);
    EXPECT_EQ(OutputWritten(), "");
    EXPECT_TRUE(StandInBoxes().empty());
}

TEST_F(MessagesStreamTest, APathIsConvertedOrWrittenByteForByte) {
    StandInSetAnsiCodePage(CP_UTF8);
    ReportFileError(MessageFileRead, "C:\\правила.txt");
    // Not UTF-8: each byte outside ASCII stands as U+FFFD.
    ReportFileError(MessageFileRead,
                    "a\xFF"
                    "b");
    EXPECT_EQ(ErrorWritten(),
              "clipsubstc: Ошибка чтения файла \"C:\\правила.txt\"\n"
              "clipsubstc: Ошибка чтения файла \"a\xEF\xBF\xBD"
              "b\"\n");
    EXPECT_TRUE(StandInBoxes().empty());
}

TEST_F(MessagesStreamTest, TheLoaderReportsThroughTheStream) {
    RuleSet rules;
    EXPECT_EQ(LoadRules("/nonexistent/rules.txt", &rules), 0);
    EXPECT_EQ(ErrorWritten(), "clipsubstc: Ошибка чтения файла \"/nonexistent/rules.txt\"\n");
    EXPECT_TRUE(StandInBoxes().empty());
}

}  // namespace
