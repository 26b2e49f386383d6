#pragma once

#include <string>
#include <string_view>

// One diagnostic line in printf form. Goes nowhere unless a log destination is set, and every line
// is passed through redactSecrets() before it is written.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "-" logs to standard error, any other text names a file that is appended to (mode 0600);
// an empty text switches the log off. Returns false when the file cannot be opened.
bool setLogDestination(const std::string& destination);

bool isLogEnabled();

// Replaces the values of secret JSON members and query values, and whole lines of hex text (an
// enciphered body), with "***".
std::string redactSecrets(std::string_view line);

// Prints the assertion text to standard error and stops the process.
[[noreturn]] void assertionFailed(const char* file, int line, const char* expression);

#define VELMARA_ASSERT(expression)                                                                           \
    ((expression) ? static_cast<void>(0) : assertionFailed(__FILE__, __LINE__, #expression))
