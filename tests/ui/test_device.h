// SPDX-License-Identifier: MIT
// The sound device the window's player gets in tests: a scripted one that plays a
// buffer only when the test says so.
#pragma once

#include <memory>

#include "tests/audio/scripted_device.h"

namespace bandlauf {

inline std::shared_ptr<TScriptedWaveOutDevice> MakeTestDevice() {
  return std::make_shared<TScriptedWaveOutDevice>();
}

}  // namespace bandlauf
