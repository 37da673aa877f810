// clipdriver's verdict on a case: sets up the clipboard, runs the case's command
// line, and compares the windows shown and the clipboard left with what the
// case expects.
#include "clipdriver.h"

namespace {

// The block that the set-up of a case puts on the clipboard, into *format and
// *bytes (written): text T (as CF_UNICODETEXT, NUL unit added), utf16 B (the
// bytes B as one CF_UNICODETEXT block), bitmap (a CF_DIB image) or empty
// (format 0: nothing). False when the kind is unknown.
bool SetUpBlock(const std::string &kind, UINT *format, std::string *bytes) {
    size_t space = kind.find(' ');
    std::string what = kind.substr(0, space);
    std::string value = space == std::string::npos ? "" : Unescape(kind.substr(space + 1));
    *format = what == "text" || what == "utf16" ? CF_UNICODETEXT : what == "bitmap" ? CF_DIB : 0;
    *bytes = what == "text" ? UnicodeBlock(value) : what == "bitmap" ? BitmapBlock() : value;
    return *format != 0 || what == "empty";
}

// Whether the clipboard (Snapshot lines) holds the block of format with bytes,
// or nothing at all for format 0. Wine writes a NUL unit into the last two
// bytes of a CF_UNICODETEXT block, so they are not compared.
bool Holds(UINT format, const std::string &bytes, const std::vector<std::string> &lines) {
    if (format == 0) return lines.empty();
    std::string prefix = std::to_string(format) + " ";
    for (const std::string &line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string hex = Hex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        std::string want = std::to_string(bytes.size()) + " " + hex;
        size_t name = line.find(' ', prefix.size());
        if (name == std::string::npos || line.size() - name - 1 != want.size()) return false;
        std::string got = line.substr(name + 1);
        // The last two bytes are its last four hex digits.
        size_t compared =
            format == CF_UNICODETEXT && bytes.size() >= 2 ? want.size() - 4 : want.size();
        return got.compare(0, compared, want, 0, compared) == 0;
    }
    return false;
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

// Sets up the clipboard of a case (its clipboard value kind) and reads it back
// into *before (written) until it holds what was put there. When a desktop
// process starts, Wine's clipboard manager empties the clipboard once; a set-up
// that it emptied is made again, three times in all. What went wrong goes to
// *problems (appended); false when the set-up did not hold.
bool SetUp(const std::string &kind, std::vector<std::string> *before,
           std::vector<std::string> *problems) {
    UINT format = 0;
    std::string bytes;
    if (!SetUpBlock(kind, &format, &bytes)) {
        problems->push_back("unknown clipboard '" + kind + "'");
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (PutBlock(format, bytes) != EXIT_DONE) {
            problems->push_back("the clipboard could not be set up");
            return false;
        }
        if (!Snapshot(before)) {
            problems->push_back("the clipboard could not be read after the set-up");
            return false;
        }
        if (Holds(format, bytes, *before)) return true;
        Line("setup-lost", Formats(*before) + (TakenOver() ? ", taken over by Wine" : ""));
    }
    problems->push_back("the clipboard did not keep what was put on it, three times: it held " +
                        Formats(*before));
    return false;
}

// A take-over by Wine's clipboard manager after the set-up, as a problem of the
// set-up (appended to *problems): what the program found on the clipboard was
// not what the case put there.
void CheckNotTakenOver(const std::string &run, std::vector<std::string> *problems) {
    if (TakenOver())
        problems->push_back("Wine's clipboard manager took the clipboard over during " + run);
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
// before, the same as the twin rule file leaves it, or the expected text. A
// twin's set-up that did not hold goes to *setup (appended).
void JudgeClipboard(const Case &c, const Places &places, const std::vector<std::string> &before,
                    const std::vector<std::string> &after, std::vector<std::string> *problems,
                    std::vector<std::string> *setup) {
    if (c.result == "same") {
        if (after != before) problems->push_back("the clipboard changed: " + Formats(after));
    } else if (c.result.compare(0, 5, "twin ") == 0) {
        // The same clipboard converted by the twin rule file.
        std::vector<std::string> twin;
        if (!SetUp(c.clipboard, &twin, setup)) return;
        RunReport twinReport;
        RunCommand("\"{APP}\" " + c.result.substr(5), places, RunOptions(), &twinReport, problems);
        CheckNotTakenOver("the twin's run", setup);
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
    std::vector<std::string> problems, setup;
    if ((" " + c.locales + " ").find(" " + locale + " ") == std::string::npos)
        problems.push_back("the case does not run under the locale " + locale);

    std::vector<std::string> before, after;
    Holder holder;
    RunOptions options;
    if (SetUp(c.clipboard, &before, &setup) && !c.hold.empty()) {
        if (!StartHolding(&holder)) setup.push_back("the clipboard could not be held");
        if (c.hold == "moment") options.releaseAfterDialog = holder.release;
    }
    if (setup.empty()) {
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
        if (holder.held) StopHolding(&holder);
        CheckNotTakenOver("the program's run", &setup);
        if (!Snapshot(&after)) problems.push_back("the clipboard could not be read after");

        JudgeWindows(c, locale, run, report, &problems);
        JudgeClipboard(c, run, before, after, &problems, &setup);
        JudgePicture(c, locale, run, report, &problems);
        JudgePlanted(c, locale, run, &problems);
    } else if (holder.held) {
        StopHolding(&holder);
    }

    // A set-up that did not hold leaves nothing to judge the program by.
    const std::vector<std::string> &told = setup.empty() ? problems : setup;
    std::string joined;
    for (const std::string &problem : told) joined += (joined.empty() ? "" : "; ") + problem;
    if (!setup.empty()) {
        Write("SETUP-FAIL " + name + " [" + locale + "]: " + joined +
              "; the program is not judged\n");
        return EXIT_SETUP;
    }
    if (problems.empty()) {
        Write("PASS " + name + " [" + locale + "]\n");
        return EXIT_DONE;
    }
    Write("FAIL " + name + " [" + locale + "]: " + joined + "\n");
    return EXIT_FAILED;
}
