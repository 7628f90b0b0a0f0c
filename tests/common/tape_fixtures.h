// SPDX-License-Identifier: MIT
// Tape images and header blocks made in the tests: random blocks, MC and BASIC header
// data, MC and BASIC files, and a tape file's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tape/tape_image.h"

namespace bandlauf {

// Blocks with the given numbers, each with BlockDataSize data bytes drawn from rng; the
// last block is cut short by cut bytes.
inline TKCBinaryFile RandomBlocks(std::mt19937& rng, const std::vector<std::uint8_t>& numbers, std::size_t cut = 0) {
  TKCBinaryFile image;
  for (std::uint8_t n : numbers) {
    image.push_back(n);
    for (int i = 0; i < BlockDataSize; ++i) image.push_back(static_cast<std::uint8_t>(rng()));
  }
  image.resize(image.size() - cut);
  return image;
}

// blocks blocks of random data from seed, numbered from first on, the last numbered
// LastBlockNumber: one cassette file.
inline TKCBinaryFile RandomBlocks(int blocks, unsigned seed, std::uint8_t first = 0) {
  std::vector<std::uint8_t> numbers;
  for (int b = 0; b < blocks; ++b)
    numbers.push_back(b + 1 == blocks ? LastBlockNumber : static_cast<std::uint8_t>(first + b));
  std::mt19937 rng(seed);
  return RandomBlocks(rng, numbers);
}

// The BlockDataSize data bytes of an MC header block, written by hand from the layout:
// name and type (NUL-filled), first block, address count 3, AADR, EADR, SADR.
inline std::vector<std::uint8_t> McHeader(const std::string& name, const std::string& ext, std::uint16_t aadr,
                                          std::uint16_t eadr, std::uint16_t sadr, std::uint8_t firstBlock = 0) {
  std::vector<std::uint8_t> h(BlockDataSize, 0);
  std::copy_n(name.begin(), std::min(name.size(), NameLength), h.begin() + InData(TMcHeaderLayout::Name));
  std::copy_n(ext.begin(), std::min(ext.size(), ExtLength), h.begin() + InData(TMcHeaderLayout::Ext));
  h[InData(TMcHeaderLayout::FirstBlock)] = firstBlock;
  h[InData(TMcHeaderLayout::AddressCount)] = DumpAddressCount;
  const std::uint16_t words[] = {aadr, eadr, sadr};
  const std::size_t at[] = {InData(TMcHeaderLayout::AADR), InData(TMcHeaderLayout::EADR), InData(TMcHeaderLayout::SADR)};
  for (int i = 0; i < 3; ++i) {
    h[at[i]] = static_cast<std::uint8_t>(words[i] & 0xFF);
    h[at[i] + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return h;
}

// The data bytes of a BASIC header block up to the program text: the marker byte three
// times, the name (blank-filled) and the program length.
inline std::vector<std::uint8_t> BasicHeader(std::uint8_t marker, const std::string& name, std::uint16_t length) {
  std::vector<std::uint8_t> h(BlockDataSize, 0);
  std::fill_n(h.begin() + InData(TBasicHeaderLayout::Marker), TBasicHeaderLayout::Marker.Width, marker);
  for (std::size_t i = 0; i < NameLength; ++i)
    h[InData(TBasicHeaderLayout::Name) + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
  h[InData(TBasicHeaderLayout::Length)] = static_cast<std::uint8_t>(length & 0xFF);
  h[InData(TBasicHeaderLayout::Length) + 1] = static_cast<std::uint8_t>(length >> 8);
  return h;
}

// An MC file: a header named name and dataBytes bytes counting up from seed.
inline TKCBinaryFile McImage(const std::string& name, std::size_t dataBytes, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> data(dataBytes);
  for (std::size_t i = 0; i < dataBytes; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  if (!data.empty()) data[0] = 0x01;  // fails the name test: a memory dump, named after name
  return BuildTapeImage(data, name, name, {}).TapeImage;
}

// A BASIC program of programBytes bytes named name (type SSS), numbered from 1 with no
// block numbered LastBlockNumber.
inline TKCBinaryFile BasicImage(const std::string& name, std::size_t programBytes) {
  std::vector<std::uint8_t> data = BasicHeader('S' + BasicTypeBias, name, static_cast<std::uint16_t>(programBytes));
  data.resize(InData(TBasicHeaderLayout::Program));
  for (std::size_t i = 0; i < programBytes; ++i) data.push_back(static_cast<std::uint8_t>(0x20 + i % 90));
  return BuildTapeImage(data, name + ".SSS", name + ".SSS", {}).TapeImage;
}

// How a file's blocks are numbered: from 0 (an MC file with its header block 00) or
// from 1, each with its last block numbered LastBlockNumber or not. Numbers wrap past
// 0xFF in a file of more than 255 blocks. Archives hold files numbered each way.
enum class TNumbering { nFromZeroLastFF, nFromZero, nFromOneLastFF, nFromOne };

// image with its blocks numbered as asked; the bytes stay as they are.
inline TKCBinaryFile Numbered(TKCBinaryFile image, TNumbering numbering) {
  const std::size_t blocks = image.size() / BlockSize;
  const bool fromOne = numbering == TNumbering::nFromOne || numbering == TNumbering::nFromOneLastFF;
  const bool lastFF = numbering == TNumbering::nFromZeroLastFF || numbering == TNumbering::nFromOneLastFF;
  for (std::size_t k = 0; k < blocks; ++k)
    image[k * BlockSize] = lastFF && k + 1 == blocks ? LastBlockNumber : static_cast<std::uint8_t>((k + (fromOne ? 1 : 0)) & 0xFF);
  return image;
}

// A part of a program without a header block of its own, as archives keep it after the
// file that loads it: blocks of random data numbered first, first + 1, ..., the last
// numbered LastBlockNumber.
inline TKCBinaryFile HeaderlessPart(int blocks, unsigned seed, std::uint8_t first = 1) {
  return RandomBlocks(blocks, seed, first);
}

// The bytes of a tape file holding the images one after the other: the magic, then
// every image's blocks.
inline std::vector<std::uint8_t> TapeFileOf(const std::vector<TKCBinaryFile>& images) {
  std::vector<std::uint8_t> bytes(TapeMagic.begin(), TapeMagic.end());
  for (const TKCBinaryFile& image : images) bytes.insert(bytes.end(), image.begin(), image.end());
  return bytes;
}

}  // namespace bandlauf
