// SPDX-License-Identifier: MIT
// Small tape files made on the spot.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "tape/tape_image.h"

namespace bandlauf {

// A tape file (magic, header block, dataBlocks data blocks, the last numbered 0xFF) of a
// machine-code program.
inline QByteArray McTapeFile(const QByteArray& name, const QByteArray& ext, std::uint16_t aadr,
                             std::uint16_t eadr, std::uint16_t sadr, std::uint8_t firstBlock = 0,
                             int dataBlocks = 1) {
  QByteArray bytes(reinterpret_cast<const char*>(TapeMagic.data()), TapeMagic.size());
  QByteArray header(BlockSize, '\0');
  header[0] = 0;
  for (int i = 0; i < name.size() && i < 8; ++i) header[1 + i] = name[i];
  for (int i = 0; i < ext.size() && i < 3; ++i) header[9 + i] = ext[i];
  header[16] = static_cast<char>(firstBlock);
  header[17] = 3;
  const std::uint16_t words[] = {aadr, eadr, sadr};
  for (int i = 0; i < 3; ++i) {
    header[18 + 2 * i] = static_cast<char>(words[i] & 0xFF);
    header[19 + 2 * i] = static_cast<char>(words[i] >> 8);
  }
  bytes += header;
  for (int b = 1; b <= dataBlocks; ++b) {
    QByteArray block(BlockSize, static_cast<char>(0x55 + b));
    block[0] = static_cast<char>(b == dataBlocks ? LastBlockNumber : b);
    bytes += block;
  }
  return bytes;
}

// A bare BASIC program (program length and program text), to be saved under a ".sss" name.
inline QByteArray BareBasicProgram() {
  QByteArray program("\x0a\x04\x0a\x00\x9e\x00\x00\x00", 8);
  QByteArray bytes;
  bytes += static_cast<char>(program.size());
  bytes += '\0';
  return bytes + program;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace bandlauf
