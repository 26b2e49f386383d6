#pragma once

#include <string>

// Where this build's checkout and programs are, for the few files that need to know (tests, and the
// resources' fallback place). CMake writes the values into one generated source, so that no other
// object holds the checkout's paths and another clone of the same commit can reuse them from ccache.
std::string buildResourceDir();
std::string buildTestFixturesDir();
std::string buildDir();
// The stand-in service this build made, or the one it was pointed at; empty when neither.
std::string buildServiceBinary();
