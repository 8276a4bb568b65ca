// Navigation commands (8 bytes each) that the program chains of the written
// volume carry, built from the command groups of the DVD-Video virtual
// machine: byte 0-1 hold the command type and opcode, the rest its operands.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel::ifo {

using NavCommand = std::array<uint8_t, 8>;

// Exit: ends playback.
inline constexpr NavCommand kCmdExit = {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// CallSS to program chain 1 of the video manager menu domain, resuming at cell 1.
inline constexpr NavCommand kCmdCallVmgmPgc1 = {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00};

// JumpVTS_PTT title 1, chapter 1: starts the title set's title again.
inline constexpr NavCommand kCmdJumpVtsPttTitle1 = {0x30, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// GPRM0 = SPRM4 (the number of the title played last).
inline constexpr NavCommand kCmdGprm0FromSprm4 = {0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00};

// JumpTT: plays title `title` (1..99) of the volume.
constexpr NavCommand CmdJumpTt(uint8_t title) {
  return {0x30, 0x02, 0x00, 0x00, 0x00, title, 0x00, 0x00};
}

// GPRM1 = value (Set, immediate operand).
constexpr NavCommand CmdSetGprm1(uint8_t value) {
  return {0x71, 0x00, 0x00, 0x01, 0x00, value, 0x00, 0x00};
}

// if (GPRM0 == GPRM1) JumpTT title.
constexpr NavCommand CmdJumpTtIfGprm0EqualsGprm1(uint8_t title) {
  return {0x30, 0x22, 0x00, 0x00, 0x00, title, 0x00, 0x01};
}

// JumpSS to the video manager's title menu (menu id 2).
inline constexpr NavCommand kCmdJumpSsVmgmTitleMenu = {0x30, 0x06, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00};

// LinkPGCN: plays program chain `pgcn` of the current domain.
constexpr NavCommand CmdLinkPgcn(uint16_t pgcn) {
  return {0x20, 0x04, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(pgcn >> 8), static_cast<uint8_t>(pgcn)};
}

// if (GPRM0 <= value) LinkPGCN pgcn (compare with an immediate operand).
constexpr NavCommand CmdLinkPgcnIfGprm0AtMost(uint16_t value, uint16_t pgcn) {
  return {0x20, 0xE4, 0x00, 0x00, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
          static_cast<uint8_t>(pgcn >> 8), static_cast<uint8_t>(pgcn)};
}

// Arithmetic on GPRM2 (Set commands, register and immediate operands):
// GPRM2 = GPRM0, and GPRM2 op= value for add (3), sub (4), mul (5), mod (7).
inline constexpr NavCommand kCmdGprm2FromGprm0 = {0x61, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr NavCommand CmdGprm2Op(uint8_t setOperation, uint16_t value) {
  return {static_cast<uint8_t>(0x70 | setOperation), 0x00, 0x00, 0x02, static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value), 0x00, 0x00};
}
inline constexpr uint8_t kSetAdd = 3;
inline constexpr uint8_t kSetSub = 4;
inline constexpr uint8_t kSetMul = 5;
inline constexpr uint8_t kSetMod = 7;

// SetHL_BTN from GPRM2: selects the button whose number times 1024 GPRM2 holds.
inline constexpr NavCommand kCmdSetHlBtnFromGprm2 = {0x46, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

// GPRM2 = SPRM8 (the highlighted button, times 1024).
inline constexpr NavCommand kCmdGprm2FromSprm8 = {0x61, 0x00, 0x00, 0x02, 0x00, 0x88, 0x00, 0x00};

// if (GPRM2 <= value) Goto line `line` (1-based) of the same command list.
constexpr NavCommand CmdGotoIfGprm2AtMost(uint16_t value, uint8_t line) {
  return {0x00, 0xE1, 0x00, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0x00, line};
}

// SetHL_BTN immediate: selects button `button`.
constexpr NavCommand CmdSetHlBtn(uint8_t button) {
  const uint16_t value = static_cast<uint16_t>(button * 1024);
  return {0x56, 0x00, 0x00, 0x00, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0x00, 0x00};
}

// Nop: does nothing (a line for a Goto to land on).
inline constexpr NavCommand kCmdNop = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// SPRM8 keeps the highlighted button's number in bits 15-10.
inline constexpr uint16_t kHighlightButtonUnit = 1024;

}  // namespace kestrel::ifo
