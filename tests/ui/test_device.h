// The sound device the window's player gets in tests.
#pragma once

#include <memory>

#include "audio/wave_device.h"

inline std::shared_ptr<TWaveOutDevice> MakeTestDevice() { return nullptr; }
