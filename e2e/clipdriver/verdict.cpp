// clipdriver's verdict on a case: sets up the clipboard, runs the case's command
// line, and compares the windows shown and the clipboard left with what the
// case expects.
#include "clipdriver.h"

namespace {

// Sets up the clipboard of a case: text T (as CF_UNICODETEXT, NUL unit added),
// utf16 B (the bytes B as one CF_UNICODETEXT block), bitmap or empty. False
// when it could not be, or the kind is unknown.
bool SetClipboard(const std::string &kind) {
    size_t space = kind.find(' ');
    std::string what = kind.substr(0, space);
    std::string value = space == std::string::npos ? "" : Unescape(kind.substr(space + 1));
    int done = what == "text"     ? PutUnicodeText(value)
               : what == "utf16"  ? PutBlock(CF_UNICODETEXT, value)
               : what == "bitmap" ? PutBitmap()
               : what == "empty"  ? PutBlock(0, std::string())
                                  : EXIT_FAILED;
    return done == EXIT_DONE;
}

// A command line as the program gets it: in this helper's ANSI code page when
// that holds every character (*wide false, written), else as UTF-8 for
// CreateProcessW.
std::string CommandLine(const std::string &utf8, bool *wide) {
    std::string bytes = ToCodePage(CP_ACP, FromCodePage(CP_UTF8, utf8), wide);
    return *wide ? utf8 : bytes;
}

// A value for a problem's text: long ones are cut, CR and LF shown as \r and \n.
std::string Short(const std::string &text) {
    std::string shown = ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
    return shown.size() <= 100 ? shown : shown.substr(0, 100) + "...";
}

// What follows prefix on the first of the Snapshot lines that begins with it.
std::string FormatLine(const std::vector<std::string> &lines, const std::string &prefix) {
    for (const std::string &line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return "(absent)";
}

// The formats of a clipboard (Snapshot lines) for a problem's text: their
// names, and CF_TEXT's bytes as text.
std::string Formats(const std::vector<std::string> &lines) {
    std::string shown;
    for (const std::string &line : lines) {
        size_t name = line.find(' ') + 1;
        size_t size = line.find(' ', name);
        shown += (shown.empty() ? "" : ", ") + line.substr(name, size - name);
        if (line.compare(0, 10, "1 CF_TEXT ") == 0 &&
            line.find(' ', size + 1) != std::string::npos) {
            std::string hex = line.substr(line.find(' ', size + 1) + 1), bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            shown += " '" + Short(bytes) + "'";
        }
    }
    return shown.empty() ? "nothing" : shown;
}

// Runs the command line of a case against the clipboard as it is, into
// *report; a run that could not be made, did not end or did not end with 0 is
// a problem (appended to *problems). False when it could not be started.
bool RunCommand(const std::string &command, const Places &places, const RunOptions &base,
                RunReport *report, std::vector<std::string> *problems) {
    RunOptions options = base;
    std::string line = CommandLine(Fill(Unescape(command), places), &options.wide);
    if (!RunProgram(FromCodePage(CP_UTF8, places.app), line, options, report)) {
        problems->push_back("the program could not be started");
        return false;
    }
    if (!report->ended)
        problems->push_back("the program did not end within 20 s");
    else if (report->exitCode != 0)
        problems->push_back("exit code " + std::to_string(report->exitCode) + ", expected 0");
    return true;
}

// The windows of a run against the case: at most one message box, with the
// expected text, no caption and the clipboard open or held as expected, and
// the Open dialog only when the case expects it, as the program must show it.
void JudgeWindows(const Case &c, const std::string &locale, const Places &places,
                  const RunReport &report, std::vector<std::string> *problems) {
    std::vector<const Shown *> boxes, dialogs;
    for (const Shown &shown : report.shown) (shown.isDialog ? dialogs : boxes).push_back(&shown);
    std::string box = Fill(Unescape(c.box), places);
    if (box.empty()) {
        if (!boxes.empty()) problems->push_back("unexpected box '" + Short(boxes[0]->text) + "'");
    } else if (boxes.size() != 1) {
        problems->push_back(std::to_string(boxes.size()) + " message boxes, expected 1");
    } else {
        if (boxes[0]->text != box)
            problems->push_back("box text '" + Short(boxes[0]->text) + "', expected '" +
                                Short(box) + "'");
        if (!boxes[0]->caption.empty())
            problems->push_back("box caption '" + boxes[0]->caption + "', expected none");
        if (!c.whileUp.empty() && boxes[0]->whileUp != c.whileUp)
            problems->push_back("clipboard " + boxes[0]->whileUp +
                                " while the box was up, expected " + c.whileUp);
        if (!c.afterOk.empty() && boxes[0]->afterOk != c.afterOk)
            problems->push_back("clipboard " + boxes[0]->afterOk + " after OK, expected " +
                                c.afterOk);
    }
    if (c.dialog.empty()) {
        if (!dialogs.empty()) problems->push_back("unexpected Open dialog");
    } else if (dialogs.size() != 1) {
        problems->push_back(std::to_string(dialogs.size()) + " Open dialogs, expected 1");
    } else {
        std::string title = locale == "ru" ? "Открыть" : "Open";
        if (dialogs[0]->caption != title)
            problems->push_back("dialog title '" + dialogs[0]->caption + "', expected '" + title +
                                "'");
        if (!dialogs[0]->fileName.empty())
            problems->push_back("file name box '" + dialogs[0]->fileName + "', expected empty");
        if (dialogs[0]->filter != 0)
            problems->push_back("filter " + std::to_string(dialogs[0]->filter) +
                                " selected, expected 0 (*.txt)");
    }
}

// The clipboard after a run (after) against the case's result: the same as
// before, the same as the twin rule file leaves it, or the expected text.
void JudgeClipboard(const Case &c, const Places &places, const std::vector<std::string> &before,
                    const std::vector<std::string> &after, std::vector<std::string> *problems) {
    if (c.result == "same") {
        if (after != before) problems->push_back("the clipboard changed: " + Formats(after));
    } else if (c.result.compare(0, 5, "twin ") == 0) {
        // The same clipboard converted by the twin rule file.
        std::vector<std::string> twin;
        if (!SetClipboard(c.clipboard))
            problems->push_back("the clipboard could not be set up for the twin");
        RunReport twinReport;
        RunCommand("\"{APP}\" " + c.result.substr(5), places, RunOptions(), &twinReport, problems);
        if (!twinReport.shown.empty()) problems->push_back("the twin showed a window");
        if (!Snapshot(&twin)) problems->push_back("the clipboard could not be read after the twin");
        if (twin == before) {
            problems->push_back("the twin left the clipboard as it was");
        } else if (after != twin) {
            problems->push_back("the clipboard differs from the twin's: " + Formats(after) +
                                ", the twin's " + Formats(twin));
        }
    } else if (c.result.compare(0, 4, "text") == 0) {
        // CF_TEXT as the whole block, its zero byte included: that is reliable
        // under Wine, which gives a reader a block of exactly the size the
        // program allocated. CF_UNICODETEXT, which Wine derives from a 7-bit
        // CF_TEXT, is compared too, so an input text left beside the result is
        // found.
        std::string want = c.result.size() > 5 ? Unescape(c.result.substr(5)) : std::string();
        want += '\0';
        std::string wide;
        for (char byte : want) wide += std::string{byte, '\0'};
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(want.data());
        const unsigned char *units = reinterpret_cast<const unsigned char *>(wide.data());
        std::string text = std::to_string(want.size()) + " " + Hex(bytes, want.size());
        std::string unicode = std::to_string(wide.size()) + " " + Hex(units, wide.size());
        std::string got = FormatLine(after, "1 CF_TEXT ");
        if (got != text)
            problems->push_back("CF_TEXT '" + Short(got) + "', expected '" + Short(text) + "'");
        got = FormatLine(after, "13 CF_UNICODETEXT ");
        if (got != unicode)
            problems->push_back("CF_UNICODETEXT '" + Short(got) + "', expected '" + Short(unicode) +
                                "'");
    } else {
        problems->push_back("unknown result '" + c.result + "'");
    }
}

}  // namespace

int RunCase(const std::wstring &caseFile, const std::string &name, const std::string &locale,
            const Places &places) {
    Case c;
    if (!FindCase(caseFile, name, &c)) return Fail("no case " + name + " in " + Utf8(caseFile));
    std::vector<std::string> problems;
    if ((" " + c.locales + " ").find(" " + locale + " ") == std::string::npos)
        problems.push_back("the case does not run under the locale " + locale);

    if (!SetClipboard(c.clipboard)) problems.push_back("the clipboard could not be set up");
    std::vector<std::string> before, after;
    if (!Snapshot(&before)) problems.push_back("the clipboard could not be read before");

    Holder holder;
    RunOptions options;
    if (!c.hold.empty()) {
        if (!StartHolding(&holder)) problems.push_back("the clipboard could not be held");
        if (c.hold == "moment") options.releaseAfterDialog = holder.release;
    }
    std::wstring typed;
    if (c.dialog.compare(0, 5, "type ") == 0) {
        typed = WideWithLoneSurrogates(Fill(Unescape(c.dialog.substr(5)), places));
        options.typed = &typed;
    }
    // The program itself, or its copy beside the planted libraries.
    Places run = places;
    RunReport report;
    if (PlantLibraries(c, locale, &run, &problems))
        RunCommand(c.command, run, options, &report, &problems);
    if (!c.hold.empty()) StopHolding(&holder);
    if (!Snapshot(&after)) problems.push_back("the clipboard could not be read after");

    JudgeWindows(c, locale, run, report, &problems);
    JudgeClipboard(c, run, before, after, &problems);
    JudgePicture(c, locale, run, report, &problems);
    JudgePlanted(c, locale, run, &problems);

    if (problems.empty()) {
        Write("PASS " + name + " [" + locale + "]\n");
        return EXIT_DONE;
    }
    std::string joined;
    for (const std::string &problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
    Write("FAIL " + name + " [" + locale + "]: " + joined + "\n");
    return EXIT_FAILED;
}
