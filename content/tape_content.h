// SPDX-License-Identifier: MIT
// What a file holds, as lines a user reads: a BASIC program's listing, a machine
// program's disassembly, a text, or the bytes in hex; for a file as read, each line
// with the blocks its bytes came from and how they stood.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "merge/tape_files.h"
#include "tape/tape_image.h"

namespace bandlauf {

// How a file's content is shown.
enum class TContentView { cvBasic, cvMachine, cvText, cvHex };

// The German name of a view ("BASIC-Listing", "Disassembler", "Text", "Hex").
const char* ContentViewName(TContentView view);
// The view's key in JSON ("basic", "machine", "text", "hex").
const char* ContentViewKey(TContentView view);

// What one line is.
enum class TContentLineKind {
  lkBasicLine,    // a line of a BASIC program: its number and text
  lkInstruction,  // one instruction (or DB bytes that make none)
  lkText,         // a line of a text
  lkBytes,        // up to 16 bytes in hex with their characters
  lkNote          // a note of the view (where the chain of lines breaks); no bytes
};

// A block a line's bytes lie in.
struct TContentBlock {
  std::uint8_t Number = 0;  // as the tape numbers it
  TBlockState State = TBlockState::bsGood;
};

struct TContentLine {
  TContentLineKind Kind = TContentLineKind::lkBytes;
  std::uint16_t Address = 0;  // of the first byte in memory (a text: its offset)
  int LineNumber = -1;        // a BASIC line's number
  std::string Bytes = {};     // the bytes in hex, blank between ("3E 01"); empty for a note
  std::string Text = {};      // UTF-8: the listing, the instruction, the text, the characters
  bool Start = false;         // a machine program starts here
  std::vector<TContentBlock> Blocks = {};  // the blocks its bytes lie in, in their order
};

struct TContent {
  TContentView View = TContentView::cvHex;
  std::vector<TContentLine> Lines;
};

// The bytes of a file as the tape holds them: the data of every block in order (the
// header block first), each block's number and state.
struct TContentSource {
  TTapeHeader Header;
  std::vector<std::uint8_t> Data;     // BlockDataSize bytes per block
  std::vector<TContentBlock> Blocks;  // one per BlockDataSize bytes of Data
};

TContentSource ContentSourceOf(const TTape& tape);
TContentSource ContentSourceOf(const TFoundFile& file);

// The view a file gets: BASIC for a BASIC header, a text for a type such as TXT or DOC
// or a program of mostly printable bytes, else a machine program (the hex view where
// no disassembler is built in).
TContentView ChooseContentView(const TContentSource& source);

// The content in the view chosen, or in the hex view when hex is set.
TContent FileContent(const TContentSource& source, bool hex = false);

// Whether a disassembler is built in (not in the page).
bool HasDisassembler();

// "aus fehlerhaftem Block 1A" for each block of the line that is not good, joined by
// ", "; empty when every block is good.
std::string DamageText(const TContentLine& line);
// Whether a block of the line is not good.
bool LineDamaged(const TContentLine& line);
// The line as the CLI prints it and the window and the page show it, its damage after it.
std::string FormatContentLine(const TContentLine& line);
// The content as JSON: {"view", "viewName", "lines": [{"kind", "address", "lineNumber",
// "bytes", "text", "start", "blocks": [{"number", "state"}], "damage", "shown"}]}.
nlohmann::ordered_json ContentJson(const TContent& content);

}  // namespace bandlauf
