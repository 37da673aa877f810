// The driver: the program's entry, its command line, the Open dialog and the one
// conversion run against the clipboard.
#ifndef DRIVER_H
#define DRIVER_H

#include "platform.h"

// The argument slot holds the rule file's path: up to 1,023 bytes and a NUL,
// room for any path of 260 characters in the UTF-8 code page; the Open dialog
// fills the same slot.
enum { ARGUMENT_SLOT_BYTES = 1024, DIALOG_PATH_CHARS = ARGUMENT_SLOT_BYTES };

// The Open dialog's filter pairs: "*.txt", then "*.*".
extern const WCHAR ruleFileFilter[21];

// Reads the next token of a NUL-terminated command line. *cursor (read and
// moved) is the current byte; *tokenStart (written) gets the token's first byte.
// Bytes 0x01-0x20 separate tokens. A token that begins with a double quote runs
// to the next double quote, blanks included, without the quotes; there is no
// escape. Returns the token's length, or 0 when there is none: the string ends,
// a quoted token is not closed, or it is empty. After 0 neither *cursor nor
// *tokenStart is to be used.
int NextToken(const char **cursor, const char **tokenStart);

// How the Open dialog ended.
enum ChooseResult {
    RULE_FILE_CHOSEN,     // a file was chosen: its path is in the slot
    RULE_FILE_CANCELLED,  // the user cancelled
    RULE_FILE_FAILED,     // the dialog could not be had or failed, or the path does not fit
    RULE_FILE_INEXACT     // the process's code page cannot hold the path exactly
};

// Loads COMDLG32 and finds its dialog calls (a failure there is a failed dialog),
// shows the Open dialog with the filter list and converts the chosen path to the
// process's code page into path (written, the argument slot): the path itself,
// or for RULE_FILE_INEXACT the path to name in a message, with '?' for what a
// legacy code page lacks, or U+FFFD for an unpaired surrogate in the UTF-8 code
// page. Returns how the dialog ended.
ChooseResult ChooseRuleFile(const WCHAR *filter, char *path);

// Loads the rules from path and converts the clipboard's text by them, putting
// the result back in its place. Every failure is shown in a message box.
void RunConversion(const char *path);

// WinMain, the program's entry, is declared by platform.h, as windows.h does.

#endif
