// SPDX-License-Identifier: MIT
// Mending a block by its sum: where the sum is wrong and a few bit decisions were
// doubtful, the least certain readings of those bits are tried against the sum.
#pragma once

#include <span>

#include "decode/read_block.h"

namespace bandlauf {

// A wave this close to a decision boundary counts as doubtful (its margin, 0 to 1).
inline constexpr float DoubtfulMargin = 0.1f;
// Bit decisions up to this margin are tried both ways: besides the doubtful ones, every
// one not far from a boundary, so that a wrong bit that looked fairly sure cannot hide
// behind a doubtful one that happens to balance the sum (both readings fit, and the
// block stays bad). With 0.25 instead, one repair in twenty was wrong on tapes whose
// wrong bits reach a margin of 0.4; with 0.5 none in over 10 000 (bench/README.md).
// Beyond it a bit counts as known, also in a byte that lost its framing.
inline constexpr float RepairCandidateMargin = 0.5f;

// Tries the readings of a block that is not good: every choice of its bit decisions
// not far from a boundary (tried both ways), where every wave of the block was
// decided, no more than RepairMaxBytes bytes hold a doubtful bit, and the number and
// the separators were clear. The block is mended (its bytes and sum set, Repaired
// true) only when exactly one of the readings tried makes the sum right. Returns
// whether it was mended. A block with one or two bytes that lost their framing (and
// every other wave clear) is mended when exactly one choice of their values fits what
// is known of them (KnownBits, OnesByLength) and makes the sum right.
bool RepairBySum(TReadBlock& block);

// Bad only because its number byte lost its framing: every other wave was clear and the
// data fit the sum. RepairByNumber mends it where its place gives a number that fits.
bool OnlyNumberLost(const TReadBlock& block);

// Mends a block whose number byte lost its framing (a dropout's edge fell on it) by the
// number its place gives: where number fits what is known of that byte (its bits read at
// their places, its count of 1 bits), the block with that number is what RepairBySum
// would mend (or its data fit the sum and every other wave was clear). The sum does not
// cover the number, so only the place can give it. Returns whether it was mended
// (Repaired).
bool RepairByNumber(TReadBlock& block, std::uint8_t number);

// Mends a block that is not good with what the other paths' bad copies of it know: a
// byte this copy lost its framing in (or read with a doubtful bit) and another read
// clearly takes the other's value, the bits each read at their places of a byte all lost
// are put together, and then the block is what RepairBySum mends (or every wave is clear
// and the data fit the sum). A copy that knows anything of a byte that cannot be true
// beside what is known already (a clear value, a bit, a count of 1 bits) gives nothing:
// one of them slipped. Returns whether it was mended (Repaired).
bool RepairFromCopies(TReadBlock& block, std::span<const TReadBlock* const> others);

}  // namespace bandlauf
