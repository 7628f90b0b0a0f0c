// SPDX-License-Identifier: MIT
// Mending a block by its sum: where the sum is wrong and a few bit decisions were
// doubtful, the least certain readings of those bits are tried against the sum.
#pragma once

#include "decode/read_block.h"

namespace bandlauf {

// A wave this close to a decision boundary counts as doubtful (its margin, 0 to 1).
inline constexpr float DoubtfulMargin = 0.1f;

// Tries the readings of a block that is not good: every choice of its bit decisions
// not far from a boundary (tried both ways), where every wave of the block was
// decided, no more than RepairMaxBytes bytes hold a doubtful bit, and the number and
// the separators were clear. The block is mended (its bytes and sum set, Repaired
// true) only when exactly one of the readings tried makes the sum right. Returns
// whether it was mended.
bool RepairBySum(TReadBlock& block);

}  // namespace bandlauf
