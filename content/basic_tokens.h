// SPDX-License-Identifier: MIT
// The keywords of the Z9001's BASIC (the KC 87 ROM and its extension) as the program
// stores them: one byte each, from 80H up.
#pragma once

#include <array>
#include <cstdint>

namespace bandlauf {

// The first token; every byte from here up is a keyword outside quotes, REM and DATA.
inline constexpr std::uint8_t BasicFirstToken = 0x80;
// Token 80H + i is BasicTokens[i]; an empty entry is a byte no keyword has (E5H, EBH,
// F1H; F3H DIR and F4H CD exist only in some versions and are not listed).
inline constexpr std::array<const char*, 0xF3 - BasicFirstToken> BasicTokens = {
    "END",    "FOR",   "NEXT",  "DATA",    "INPUT",  "DIM",    "READ",  "LET",    // 80
    "GOTO",   "RUN",   "IF",    "RESTORE", "GOSUB",  "RETURN", "REM",   "STOP",   // 88
    "OUT",    "ON",    "NULL",  "WAIT",    "DEF",    "POKE",   "DOKE",  "AUTO",   // 90
    "LINES",  "CLS",   "WIDTH", "BYE",     "!",      "CALL",   "PRINT", "CONT",   // 98
    "LIST",   "CLEAR", "CLOAD", "CSAVE",   "NEW",    "TAB(",   "TO",    "FN",     // A0
    "SPC(",   "THEN",  "NOT",   "STEP",    "+",      "-",      "*",     "/",      // A8
    "^",      "AND",   "OR",    ">",       "=",      "<",      "SGN",   "INT",    // B0
    "ABS",    "USR",   "FRE",   "INP",     "POS",    "SQR",    "RND",   "LN",     // B8
    "EXP",    "COS",   "SIN",   "TAN",     "ATN",    "PEEK",   "DEEK",  "PI",     // C0
    "LEN",    "STR$",  "VAL",   "ASC",     "CHR$",   "LEFT$",  "RIGHT$", "MID$",  // C8
    "LOAD",   "TRON",  "TROFF", "EDIT",    "ELSE",   "INKEY$", "JOYST", "STRING$", // D0
    "INSTR",  "RENUM", "DELETE", "PAUSE",  "BEEP",   "WINDOW", "BORDER", "INK",   // D8
    "PAPER",  "AT",    "PSET",  "LINE",    "CIRCLE", "",       "PAINT", "LABEL",  // E0
    "SIZE",   "ZERO",  "HOME",  "",        "GCLS",   "SCALE",  "SCREEN", "POINT", // E8
    "XPOS",   "",      "YPOS",                                                   // F0
};

// The tokens after which the rest is typed text: REM and its short form to the end of
// the line, DATA to the next colon outside quotes.
inline constexpr std::uint8_t BasicTokenData = 0x83;
inline constexpr std::uint8_t BasicTokenRem = 0x8E;
inline constexpr std::uint8_t BasicTokenRemShort = 0x9C;

}  // namespace bandlauf
