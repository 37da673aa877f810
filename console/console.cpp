// The console program's command line: the language, the command and its
// arguments.
#include "console.h"

#include <cstring>

#include "check.h"
#include "convert.h"
#include "stream.h"
#include "system.h"
#include "writer.h"

// Said takes both languages' text and the language set by then decides, so ConsoleMain must set it
// before any call here. Thus "--lang ru --help" answers in Russian, while "--help --lang ru"
// answers in the system's language, as --help returns at once.
static void WriteUsage(Stream stream) {
    Writer writer;
    StartWriter(&writer, stream);
    PutText(&writer,
            Said(u"usage: clipsubstc [--lang en|ru] check RULES\n"
                 u"       clipsubstc [--lang en|ru] convert [--utf8 | --utf16] RULES [INPUT "
                 u"[OUTPUT]]\n"
                 u"\n"
                 u"check    reads the rule file as clipsubst does and says which lines give no\n"
                 u"         rule or another rule than they read as; exit status 0: nothing to\n"
                 u"         say, 1: warnings, 2: no rule, or the file cannot be read\n"
                 u"convert  converts INPUT into OUTPUT by the rules, in clipsubst's form or,\n"
                 u"         with --utf8 or --utf16, as text with the substitutions only; a\n"
                 u"         name missing or \"-\" is the standard input or output\n",
                 u"вызов: clipsubstc [--lang en|ru] check ПРАВИЛА\n"
                 u"       clipsubstc [--lang en|ru] convert [--utf8 | --utf16] ПРАВИЛА [ВХОД "
                 u"[ВЫХОД]]\n"
                 u"\n"
                 u"check    читает файл правил так же, как clipsubst, и сообщает, какие строки\n"
                 u"         не дают правила или дают не то, что написано; код выхода 0: всё\n"
                 u"         в порядке, 1: есть предупреждения, 2: правил нет или файл не прочесть\n"
                 u"convert  преобразует ВХОД в ВЫХОД по правилам: в виде, который даёт\n"
                 u"         clipsubst, или с --utf8 и --utf16 текстом только с заменами; имя,\n"
                 u"         которого нет, или \"-\" означает стандартный ввод или вывод\n"));
    (void)FinishWriter(&writer);
}

// Gives back the exit status for a command not understood, so that a caller can write the usage
// and leave in one statement.
static int Usage() {
    WriteUsage(STREAM_ERROR);
    return 2;
}

int ConsoleMain(int argc, char **argv) {
    // Set before any argument is read, so that a usage error in the first one already has a
    // language; a later --lang overrides it.
    SetMessagesEnglish(!UserSpeaksRussian());
    int next = 1;
    // The options before the command, then the command.
    while (next < argc && argv[next][0] == '-' && argv[next][1] == '-') {
        if (std::strcmp(argv[next], "--help") == 0) {
            WriteUsage(STREAM_OUTPUT);
            return 0;
        }
        // The count is tested before argv[next + 1] is read: a --lang that ends the line gets the
        // usage.
        if (std::strcmp(argv[next], "--lang") != 0 || next + 1 >= argc) return Usage();
        const char *language = argv[next + 1];
        if (std::strcmp(language, "en") == 0)
            SetMessagesEnglish(1);
        else if (std::strcmp(language, "ru") == 0)
            SetMessagesEnglish(0);
        else
            return Usage();
        // Steps over the option and its value; when --lang is repeated, the last one holds.
        next += 2;
    }
    if (next >= argc) return Usage();
    const char *command = argv[next++];
    if (std::strcmp(command, "check") == 0) {
        // Exactly one name must follow; options are not looked for here, so one beginning with
        // "--" is taken as the path.
        if (argc - next != 1) return Usage();
        return CheckRuleFile(argv[next]);
    }
    if (std::strcmp(command, "convert") != 0) return Usage();
    OutputForm form = FORM_PROGRAM;
    // FORM_PROGRAM doubles as "no form chosen yet", so a second form option, even the same one
    // again, gets the usage. A lone "-" has no second dash: it ends the loop and counts as a name.
    for (; next < argc && argv[next][0] == '-' && argv[next][1] == '-'; ++next) {
        if (std::strcmp(argv[next], "--utf8") == 0 && form == FORM_PROGRAM)
            form = FORM_UTF8;
        else if (std::strcmp(argv[next], "--utf16") == 0 && form == FORM_PROGRAM)
            form = FORM_UTF16;
        else
            return Usage();
    }
    int names = argc - next;
    // The upper limit also keeps the loop below within the two entries of paths.
    if (names < 1 || names > 3) return Usage();
    // A name missing or "-" is the standard stream.
    const char *paths[2] = {nullptr, nullptr};
    // The rules' name is skipped: with three names, i runs over 0 and 1, filling the input from
    // argv[next + 1] and the output from argv[next + 2].
    for (int i = 0; i + 1 < names; ++i)
        if (std::strcmp(argv[next + 1 + i], "-") != 0) paths[i] = argv[next + 1 + i];
    return ConvertFile(argv[next], paths[0], paths[1], form, &standardBlocks);
}
