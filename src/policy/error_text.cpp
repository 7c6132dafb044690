/*
 * Turns a numeric error code into its message by searching one constant table, with a fixed text
 * for codes the table lacks. It keeps no state, so calls may come in any order.
 */
#include "policy/error_text.h"

#include <algorithm>
#include <iterator>

namespace policy {

namespace {

// The code is signed 16-bit like the argument of ErrorText, so the two compare without conversion;
// the text points to a string literal and needs no freeing.
struct Entry {
  std::int16_t code;
  const char* text;
};

// DOS codes, file-level codes, critical disk errors, run-time errors: in order of code.
constexpr Entry kTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector Not Found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {163, "Strange Ass Error?! (unknown)"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
    {255, "Control Break Exit"},
};

}  // namespace

platform::Str255 ErrorText(std::int16_t code) {
  // The scan goes from the front and stops at the first match, so a second entry with the same
  // code would never be reached. The gaps in the numbering need no filler entries: 5 stops at
  // "File access denied", while 153 runs to the end.
  const auto* it = std::find_if(std::begin(kTexts), std::end(kTexts),
                                [code](const Entry& e) { return e.code == code; });
  // The end test must come before the text is read, since the end iterator points at no entry.
  // Zero and negative codes have no entry either and get the fallback.
  return it != std::end(kTexts) ? it->text : "Unknown Error";
}

}  // namespace policy
