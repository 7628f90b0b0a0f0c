// SPDX-License-Identifier: MIT
// Small tape files made on the spot.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "tape/tape_image.h"
#include "tests/common/tape_fixtures.h"

namespace bandlauf {

// A tape file (magic, header block, dataBlocks data blocks, the last numbered 0xFF) of a
// machine-code program.
inline QByteArray McTapeFile(const QByteArray& name, const QByteArray& ext, std::uint16_t aadr,
                             std::uint16_t eadr, std::uint16_t sadr, std::uint8_t firstBlock = 0,
                             int dataBlocks = 1) {
  QByteArray bytes(reinterpret_cast<const char*>(TapeMagic.data()), TapeMagic.size());
  const std::vector<std::uint8_t> header = McHeader(name.toStdString(), ext.toStdString(), aadr, eadr, sadr, firstBlock);
  bytes += '\0';  // the header block's number
  bytes += QByteArray(reinterpret_cast<const char*>(header.data()), static_cast<qsizetype>(header.size()));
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
