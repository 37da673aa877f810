// Running the console program's pieces in the test process: its standard
// streams pointed at temporary files, and what was written read back.
#ifndef CONSOLE_TEST_SUPPORT_H
#define CONSOLE_TEST_SUPPORT_H

#include <string>

// The standard streams of the console calls as three temporary files, the
// input holding input; restored by EndStreams.
void BeginStreams(const std::string &input = std::string());

// What was written to the output and error streams since BeginStreams.
std::string OutputWritten();
std::string ErrorWritten();

void EndStreams();

// A file's bytes, and a file written whole.
std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);

// A new empty folder for a test's files, under the temporary folder.
std::string NewFolder();

#endif
