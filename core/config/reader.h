// The configuration file reader: lines and tokens of a text file, with
// INCLUDE files, %NAME% environment substitution, quoting and error reports
// that name the line, the file, every including file and mark the token.
//
// Used for the main configuration, VT100.CNF and the pipe terminal's file;
// each caller allocates a reader, sets its comment character, flags and
// callbacks, opens the file and walks it:
//
//   ConfigReader* reader;
//   ConfigReaderAlloc(&reader);
//   reader->commentChar = ';';
//   reader->skipBlankLines = 1;
//   if (!ConfigOpen(reader, name)) ...            // the caller words the error
//   while (ConfigReadLine(reader)) {
//     if (!ConfigNextToken(reader)) continue;
//     ... reader->token, ConfigExpectEquals, ConfigExpectNumber ...
//     ConfigReportError(reader, "Unknown keyword");  // never returns
//   }
//   ConfigReaderFree(&reader);
//
// A caller always talks to its top reader: the operations act on the
// innermost included file and copy the token back to the top reader.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/hooks.h"

constexpr size_t CONFIG_MAX_LINE = 254;     // characters of a line without its line feed
constexpr size_t CONFIG_LINE_SIZE = 256;    // the line, its line feed and the terminator
constexpr size_t CONFIG_TOKEN_SIZE = 256;
constexpr size_t CONFIG_REPORT_SIZE = 4096; // an error report is cut there
// Files included within each other below the top file; an INCLUDE line
// that would go deeper is an error.
constexpr uint32_t CONFIG_MAX_INCLUDE_DEPTH = 32;

struct ConfigReader;

// A character test: whitespace, or a character that ends a token when it is
// not the token's first.
using ConfigCharTest = bool (*)(ConfigReader* reader, char c);
// Opens name in mode and copies the path it opened to pathOut (260 bytes);
// null when it cannot. Tried before the built-in search.
using ConfigFileOpener = FILE* (*)(ConfigReader* reader, const char* name, const char* mode, char* pathOut);

struct ConfigReader {
  char* fileName;            // the path opened (or the name asked for, when opening failed)
  FILE* file;
  char line[CONFIG_LINE_SIZE];
  char* scan;                // where the next token starts
  char* tokenStart;          // start of the last token taken (or tried)
  uint32_t lineNumber;       // of the current line in this file, from 1
  uint32_t tokenTaken;       // a token was taken from the current line (shapes the marker)
  ConfigReader* includer;    // the reader whose INCLUDE line opened this one
  ConfigReader* included;    // the reader of the file now read for this one
  uint32_t numberValue;      // result of ConfigExpectNumber
  int32_t commentChar;       // the rest of a line from here on is ignored; 0: none
  uint32_t skipBlankLines;   // lines of only blanks or a comment are skipped
  uint32_t tokensAcrossLines;  // at the end of a line, tokens go on with the next
  uint32_t substituteEnvironment;  // %NAME% is replaced in every line read
  char token[CONFIG_TOKEN_SIZE];   // the current token ("" when none)
  const char* includeKeyword;  // opens a nested file when it is a line's first token; null: none
  const char* errorPosition;   // the next error report marks the token here (SetErrorPosition)
  ConfigCharTest isWhitespace;   // default: blank, tab, carriage return, line feed
  ConfigCharTest isTokenBreak;   // default: none
  ConfigFileOpener openFile;     // optional
  void* userData;              // the caller's; included readers inherit it
  uint32_t lineHasToken;       // a token was taken from this reader's current line
};

// A zeroed reader; true (memory exhaustion ends in OutOfMemory).
bool ConfigReaderAlloc(ConfigReader** out);
// Frees the reader and its included chain; sets *reader to null.
void ConfigReaderFree(ConfigReader** reader);

// Opens the file: the reader's opener first, then the built-in search
// (OpenFileAlongPath). False when it cannot; the reader then keeps the name.
bool ConfigOpen(ConfigReader* reader, const char* name);
// Closes the file and every included file, frees the file name.
void ConfigClose(ConfigReader* reader);

// Reads the next line (of the innermost file; at the end of an included
// file reading goes on after its INCLUDE line). False at the end of the top
// file. A UTF-8 byte-order mark at the start of a file is no part of its
// first line. A line longer than CONFIG_MAX_LINE is reported as an error.
bool ConfigReadLine(ConfigReader* reader);
// Takes the next token of the line into reader->token; false when the line
// has none. Quoting errors and a missing or cyclic INCLUDE file are reported.
bool ConfigNextToken(ConfigReader* reader);
bool ConfigNextTokenUpper(ConfigReader* reader);
// The next token must be a whole number in the radix (ParseNumber32);
// otherwise "Expected an octal number" and its kin. A number whose digits
// run past 32 bits is "Must be less than 4294967296".
uint32_t ConfigExpectNumber(ConfigReader* reader, int radix);
// The same for a number that may not exceed max: a larger one, its digits
// past 32 bits included, is reported with the caller's range message.
uint32_t ConfigExpectNumberUpTo(ConfigReader* reader, int radix, uint32_t max, const char* rangeMessage);
// The next token must be exactly "=", else "Expected =".
void ConfigExpectEquals(ConfigReader* reader);

// The current token followed by the rest of the line: each further token is
// appended after the text that stood before it in the line (blanks between
// words stay, quotes are resolved, a comment ends it). Takes every token of
// the line; the result is cut to size.
void ConfigJoinRestOfLine(ConfigReader* reader, char* out, size_t size);

// Composes "Error in line %u of %s", one "    from line %u of %s" per
// including file, the line, the marker line and the message (when format is
// not null), and ends through FatalExit with it. A chain of including files
// too long for the report is cut after the entries that fit with the rest
// (a line "    ..." stands for the others), so that the line, its marker and
// the message are always there.
[[noreturn]] void ConfigReportError(ConfigReader* reader, const char* format, ...) CORVAN_PRINTF(2, 3);
[[noreturn]] void ConfigReportErrorV(ConfigReader* reader, const char* format, va_list args);

// A filter that every error report applies to a copy of the line it shows,
// in place in the copy and without moving characters (a program masks a
// secret there); the reader's own line is never changed. It gets the reader
// whose line it is, so that it can take the line's tokens by that reader's
// rules, as the reader took them.
using ConfigLineFilter = void (*)(ConfigReader* reader, char* line);
// Null: none.
void ConfigSetReportLineFilter(ConfigLineFilter filter);

// The reader whose position configuration errors (the ConfigError hook, the
// option parser) report; set by whoever runs a configuration pass.
void ConfigSetRunningReader(ConfigReader* reader);
ConfigReader* ConfigRunningReader();
// What a program's ConfigError hook does: report at the running reader, or
// plain FatalExit when no reader runs.
[[noreturn]] void ConfigErrorAtRunningReader(const char* format, va_list args);

// The innermost reader of the include chain (the reader itself when none).
ConfigReader* ConfigInnermost(ConfigReader* reader);

// The characters of the marker line: underline before the token (default
// '-'; the main program uses 127) and caret under it ('^').
void ConfigSetMarkerCharacters(char underline, char caret);

// The main configuration's file opener: the program's file search
// (FindFileStatic), then opened in mode.
FILE* OpenConfigFile(ConfigReader* reader, const char* name, const char* mode, char* pathOut);
// The main configuration's token-break test: '/' starts a new token, so
// /A:1/B:2 gives /A:1 and /B:2.
bool IsOptionBreak(ConfigReader* reader, char c);
