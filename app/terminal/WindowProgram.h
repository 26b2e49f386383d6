#pragma once

#include <string>

// The window client is a program of its own, `velmara-window`, beside `velmara` in the same folder:
// `velmara` links nothing that draws, so the terminal radio maps none of SDL, Cairo, Pango,
// fontconfig and X11, and runs the window by replacing itself with that program. Same process, same
// arguments, same environment.
namespace WindowProgram {

// The window program beside the running one; empty when the running program's path is unknown.
std::string path();

// Replaces this process with the window program, given the same arguments. Returns only when that
// failed, with the reason.
std::string exec(char** argv);

} // namespace WindowProgram
