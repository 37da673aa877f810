// clipdriver, the Windows helper of the end-to-end tests: the declarations its
// files share (main.cpp lists the commands). Each file does one job: text.cpp the
// output, code pages and whole files; clipboard.cpp the clipboard; process.cpp
// runs a program and answers its windows; resources.cpp reads a program's
// resources; cases.cpp reads the case file; prepare.cpp makes the cases' rule
// files; plant.cpp plants libraries beside a copy of the program; verdict.cpp
// runs a case and judges it; picture.cpp compares a window with the guides'
// picture of it; keeper.cpp keeps Wine's desktop process alive.
#ifndef CLIPDRIVER_H
#define CLIPDRIVER_H

#include <windows.h>

#include <string>
#include <vector>

// The exit codes of the commands.
// EXIT_SETUP: a case's set-up did not hold, so the program was not judged.
enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_ABSENT = 2, EXIT_TIMEOUT = 3, EXIT_SETUP = 4 };

// ---- text.cpp: output, code pages, whole files ---------------------------------

// Writes bytes to stdout as they are: no C runtime text mode, so no CR is added.
void Write(const std::string &bytes);

// Writes one report line, "key value" and LF.
void Line(const std::string &key, const std::string &value);

// Tells on stderr what failed, with the last Windows error; returns EXIT_FAILED.
int Fail(const std::string &what);

// The text in codePage as UTF-16.
std::wstring FromCodePage(UINT codePage, const std::string &text);

// The UTF-8 text as UTF-16, where the three-byte form of a surrogate (ED A0 80
// to ED BF BF, which UTF-8 forbids) stands for that unit alone: how a case
// writes a path that holds an unpaired surrogate, as a Windows file name may.
std::wstring WideWithLoneSurrogates(const std::string &utf8);

// The text in codePage. With lost, no character is replaced by a look-alike,
// and *lost (written) tells whether any had to be replaced by the default
// character.
std::string ToCodePage(UINT codePage, const std::wstring &text, bool *lost = nullptr);

// The text as UTF-8.
std::string Utf8(const std::wstring &text);

// count bytes as lower-case hex digits, two a byte.
std::string Hex(const unsigned char *bytes, size_t count);

// Reads the file at path whole into *bytes (written); false when it cannot be
// opened or read.
bool ReadWholeFile(const std::wstring &path, std::string *bytes);

// Writes bytes as the whole file at path, replacing it; false on any failure.
bool WriteWholeFile(const std::wstring &path, const std::string &bytes);

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string &text);

// text with every from replaced by to, left to right.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to);

// ---- clipboard.cpp ----------------------------------------------------------------

// A message-only window of this helper: what Windows takes as a program's claim
// on the clipboard. Null when it cannot be made.
HWND OwnWindow();

// Opens the clipboard for window, trying again for up to 2 s; false when it
// stays taken.
bool OpenWithRetry(HWND window);

// Whether window can open the clipboard now (it is closed again at once).
bool CanOpen(HWND window);

// Empties the clipboard and puts bytes on it as one block in format; with
// format 0 it only empties. Returns EXIT_DONE or, told on stderr, EXIT_FAILED.
int PutBlock(UINT format, const std::string &bytes);

// The UTF-8 text as a CF_UNICODETEXT block: its UTF-16 units, a NUL unit added.
std::string UnicodeBlock(const std::string &utf8);

// Puts the UTF-8 text as CF_UNICODETEXT, its NUL unit added; as PutBlock.
int PutUnicodeText(const std::string &utf8);

// Puts the UTF-8 text of the file at path as CF_UNICODETEXT; as PutBlock.
int PutText(const std::wstring &path);

// A 1x1 image as a CF_DIB block.
std::string BitmapBlock();

// Puts a 1x1 CF_DIB image and no text; as PutBlock.
int PutBitmap();

// Prints CF_TEXT up to its first zero byte. EXIT_ABSENT when there is none.
int PrintText();

// Every format on the clipboard with its bytes into *lines (written), one line
// each: "N NAME SIZE HEX" for a memory block, "N NAME handle" for a GDI object
// ("none" when it has no data). False when the clipboard cannot be opened.
bool Snapshot(std::vector<std::string> *lines);

// Prints the lines of Snapshot; EXIT_FAILED when the clipboard cannot be opened.
int PrintFormats();

// Another program's hold on the clipboard, from a thread with a window of its
// own: the program under test is another process, so to it the clipboard is
// held until release is set.
struct Holder {
    HANDLE held = nullptr;     // set when the thread has tried to open it
    HANDLE release = nullptr;  // set to let go
    HANDLE thread = nullptr;
    bool ok = false;  // the thread holds it
};

// Starts *holder (written) holding the clipboard and waits until it does;
// false when it could not be held.
bool StartHolding(Holder *holder);

// Lets the clipboard go, waits for the holding thread and frees *holder's
// handles.
void StopHolding(Holder *holder);

// ---- keeper.cpp: Wine's desktop process kept alive ---------------------------------

// Wine's clipboard manager, the message-only window that the desktop process
// keeps; null when there is none (no desktop process, or not Wine).
HWND ClipboardManager();

// Whether Wine's clipboard manager owns the clipboard: it has emptied it and
// taken it over by importing the X selection, which it does when a desktop
// process starts.
bool TakenOver();

// The wait command: starts the desktop process if it is not running, waits
// until its clipboard manager has taken the clipboard over, prints "ready", and
// then waits until it is ended. EXIT_FAILED, told on stderr, when the manager
// did not take the clipboard over within 30 s.
int Keep();

// ---- process.cpp: a program run, its windows answered ------------------------------

// The Open dialog's file-name box.
const int fileNameBox = 0x47C;

// What a window looked like when it was answered: its size on the screen, its
// title, and the texts of its visible static controls and buttons, in their
// order. This is what a picture of it shows, less the fonts' pixels.
struct Look {
    long width = 0;
    long height = 0;
    std::string title;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
};

// What one message box or Open dialog showed and how it was answered.
struct Shown {
    bool isDialog = false;
    Look look;
    std::string text;      // a message box's text
    std::string caption;   // a message box's caption, a dialog's title
    std::string whileUp;   // open or held: could the clipboard be opened while it was up
    std::string afterOk;   // the same after OK
    std::string fileName;  // the dialog's file-name box
    long filter = -1;      // the dialog's selected file type
};

// A run of a program: every window it showed, in order, and how it ended.
struct RunReport {
    std::vector<Shown> shown;
    bool ended = false;
    DWORD exitCode = 0;
};

// How a run is driven, besides its command line.
struct RunOptions {
    const std::wstring *typed = nullptr;  // typed into the Open dialog; null: cancelled
    DWORD timeout = 20000;
    bool wide = false;                    // the command line is UTF-8, for CreateProcessW
    DWORD pause = 0;                      // each window is left alone this long first
    HANDLE releaseAfterDialog = nullptr;  // set a moment after the Open dialog is answered
};

// Starts application with commandLine exactly and answers its windows until it
// ends or options.timeout has passed (it is then ended); the report lines go to
// stdout as they happen, and into *report (written). False, told on stderr,
// when it could not be started.
bool RunProgram(const std::wstring &application, const std::string &commandLine,
                const RunOptions &options, RunReport *report);

// The run command: runs application with the bytes of commandFile as its
// command line. EXIT_DONE when it ended, EXIT_TIMEOUT when not, EXIT_FAILED
// when it could not be started.
int Run(const std::wstring &application, const std::wstring &commandFile,
        const RunOptions &options);

// ---- resources.cpp ------------------------------------------------------------------

// Prints application's manifest (resource 1 of type RT_MANIFEST) as it is;
// EXIT_ABSENT when it has none.
int PrintManifest(const std::wstring &application);

// Prints the string name of application's version resource, in its first
// translation or, with language (hex, such as 0419), in the one the Translation
// value lists for that language; EXIT_ABSENT when there is no such string.
int PrintVersion(const std::wstring &application, const std::wstring &name,
                 const std::wstring *language);

// ---- cases.cpp: the case file --------------------------------------------------------

// One end-to-end case of the case file (cases.txt describes the keys). Values
// are kept as written; Unescape and Fill make them text.
struct Case {
    std::string name;
    std::string locales;
    std::string clipboard;
    std::string hold;
    std::string command;
    std::string dialog;
    std::string result;
    std::string box;
    std::string whileUp;
    std::string afterOk;
    std::string picture;
    std::string planted;
    std::string keptOut;
};

// The Windows paths that the cases name by placeholders.
struct Places {
    std::string app;       // the program
    std::string work;      // the folder that prepare filled
    std::string examples;  // the example rule files
    std::string pictures;  // the guides' pictures and their descriptions
};

// Reads the case named name from the case file at path into *found (written);
// false when there is none.
bool FindCase(const std::wstring &path, const std::string &name, Case *found);

// The escapes of the case file made bytes: \r, \n, \t, \\ and \xHH (a byte).
std::string Unescape(const std::string &text);

// text with the placeholders ({APP}, {RULES}, ...) replaced by their paths.
std::string Fill(std::string text, const Places &places);

// The number of characters of a UTF-8 text.
size_t Characters(const std::string &text);

// The path of the rule file at a long Cyrillic path with blanks in its
// folders' names (250 characters, over 439 bytes in UTF-8), on drive C:; its
// folders, outermost first, into *folders (written) unless it is null.
std::string LongCyrillicPath(std::vector<std::string> *folders);

// ---- prepare.cpp ------------------------------------------------------------------

// The prepare command: fills the empty folder work with the cases' rule files,
// made from the UTF-8 fixtures in the folder fixtures, and puts the long
// Cyrillic path in place. EXIT_DONE, or EXIT_FAILED told on stderr.
int Prepare(const std::wstring &fixtures, const std::wstring &work);

// ---- plant.cpp: the planted libraries -----------------------------------------------

// For a case with planted libraries: copies the program (places->app, then
// replaced by the copy) into a folder of its own under places->work, beside a
// copy of the planted library (planted.dll, beside this helper) under each
// planted name, and tells Wine to prefer those to its own for that copy (in the
// registry of the slot's prefix, under the copy's name). First checks that the
// planted library leaves its marker when loaded. False, the reason in *problems
// (appended), when that cannot be done.
bool PlantLibraries(const Case &c, const std::string &locale, Places *places,
                    std::vector<std::string> *problems);

// Reports which planted libraries were loaded; one that the case keeps out and
// that was loaded goes to *problems (appended).
void JudgePlanted(const Case &c, const std::string &locale, const Places &places,
                  std::vector<std::string> *problems);

// ---- verdict.cpp ------------------------------------------------------------------

// The case command: sets up the clipboard of the case name of the case file at
// caseFile, runs it under the system locale locale (en or ru), answers its
// windows and compares what it showed and what the clipboard holds afterwards
// with what the case expects. Prints "PASS NAME [LOCALE]" or "FAIL NAME
// [LOCALE]: problems"; EXIT_DONE when it passed, EXIT_FAILED when not.
int RunCase(const std::wstring &caseFile, const std::string &name, const std::string &locale,
            const Places &places);

// ---- picture.cpp --------------------------------------------------------------------

// The guides' picture that the case's picture value (pairs of LOCALE NAME)
// names for locale, compared with the first window of report; what differs
// goes to *problems (appended). Nothing when it names none.
void JudgePicture(const Case &c, const std::string &locale, const Places &places,
                  const RunReport &report, std::vector<std::string> *problems);

#endif
