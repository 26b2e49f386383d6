#pragma once

#include <cstdint>

// The handset's virtual-key codes, with the values its key messages carry.
constexpr std::uintptr_t VK_BACK = 0x08;
constexpr std::uintptr_t VK_TAB = 0x09;
constexpr std::uintptr_t VK_RETURN = 0x0D;
constexpr std::uintptr_t VK_ESCAPE = 0x1B;
constexpr std::uintptr_t VK_SPACE = 0x20;
constexpr std::uintptr_t VK_LEFT = 0x25;
constexpr std::uintptr_t VK_UP = 0x26;
constexpr std::uintptr_t VK_RIGHT = 0x27;
constexpr std::uintptr_t VK_DOWN = 0x28;
constexpr std::uintptr_t VK_DELETE = 0x2E;
constexpr std::uintptr_t VK_F1 = 0x70;  // left soft key
constexpr std::uintptr_t VK_F2 = 0x71;  // right soft key
constexpr std::uintptr_t VK_F10 = 0x79; // the keys overlay
// The key that carries "/" and, with Shift, "?" (the keys overlay outside a text field).
constexpr std::uintptr_t VK_OEM_2 = 0xBF;
constexpr std::uintptr_t VK_PROCESSKEY = 0xE5;
// The banner's "P = More Info" and "Q = Close" keys.
constexpr std::uintptr_t VK_P_KEY = 186;
constexpr std::uintptr_t VK_Q_KEY = 222;

// Set in a key message's lParam when the key came from a volume key rather than the pad.
constexpr std::intptr_t kVolumeKeyBit = 0x20000;
// Set in a key message's lParam (bit 29, the handset's context bit) while Shift is held, so that
// dialogs can tell Shift+Tab from Tab.
constexpr std::intptr_t kShiftKeyBit = 0x20000000;
// Set while Ctrl is held (for clipboard paste in edits).
constexpr std::intptr_t kControlKeyBit = 0x40000000;
// Set while Alt is held (Alt+Down opens a dialog's drop-down list).
constexpr std::intptr_t kAltKeyBit = 0x10000000;
