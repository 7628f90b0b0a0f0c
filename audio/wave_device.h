// SPDX-License-Identifier: MIT
// The device layer under the player: the operations of a waveform output device and
// the two notifications it sends back.
//
// Why it has the shape of the Windows waveform API (open / prepare header / write /
// reset / close, a callback per finished buffer, the API's own type and constant
// names): the player was designed on that model - a queue of fixed buffers that the
// device hands back one by one - and its slot bookkeeping, pending counts and hold-back
// rest on exactly those calls and notifications. Keeping the shape keeps the player
// unchanged and lets a scripted device in the tests stand in for the sound server.
// On the sound server (pulse_device.cpp) each call maps to:
//   Open            connect to the server (threaded main loop, context) and create one
//                   playback stream on the default sink; WOM_OPEN when it is ready
//   PrepareHeader / UnprepareHeader  nothing (the server copies what it is given)
//   Write           queue the buffer; it is fed to the stream as the server asks for
//                   data, and WOM_DONE follows once the server's read position has
//                   passed its last byte (timing updates on a timer)
//   Reset           hand every buffer back with WOM_DONE and start a fresh stream, so
//                   that what the server still held falls silent
//   Close           disconnect the stream and the context; WOM_CLOSE
//   GetState, GetPosition, GetDropouts, PlayOut  the stream's failure, read position,
//                   underflows, and the end of the signal (drained with silence after it)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bandlauf {

using MMRESULT = std::int32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAVE_FORMAT_2M08 = 0x00000010u;  // 22050 Hz, mono, 8 bit

inline constexpr std::uint32_t WOM_OPEN = 0x3BB;
inline constexpr std::uint32_t WOM_CLOSE = 0x3BC;
inline constexpr std::uint32_t WOM_DONE = 0x3BD;

struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};

struct WAVEOUTCAPS {
  std::uint32_t dwFormats = 0;
  std::string szPname;
};

// One device buffer. The player uses lpData, dwBufferLength and dwUser; the rest
// belongs to the device.
struct WAVEHDR {
  std::uint8_t* lpData = nullptr;
  std::uint32_t dwBufferLength = 0;
  std::uintptr_t dwUser = 0;
  std::uint32_t dwFlags = 0;
  void* reserved = nullptr;
};

using HWAVEOUT = std::intptr_t;  // 0 = none

// Called by the device on a thread of its own: (handle, message, instance, param1, param2).
using WaveOutProc = void (*)(HWAVEOUT, std::uint32_t, void*, std::uintptr_t, std::uintptr_t);

// Gaps in what the device played: the signal stopped and went on later.
struct TDropouts {
  std::int32_t Count = 0;
  std::int64_t FirstAt = 0;  // bytes heard before the first gap
};

class TWaveOutDevice {
public:
  virtual ~TWaveOutDevice() = default;
  virtual std::uint32_t GetNumDevs() = 0;
  virtual MMRESULT GetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS& caps) = 0;
  virtual MMRESULT Open(HWAVEOUT& handle, std::uint32_t deviceId, const WAVEFORMATEX& format,
                        WaveOutProc callback, void* instance) = 0;
  virtual MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR& header) = 0;
  virtual MMRESULT Write(HWAVEOUT handle, WAVEHDR& header) = 0;
  // Silences at once; every buffer still held comes back with WOM_DONE before return.
  virtual MMRESULT Reset(HWAVEOUT handle) = 0;
  virtual MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR& header) = 0;
  // WOM_CLOSE has been delivered when this returns.
  virtual MMRESULT Close(HWAVEOUT handle) = 0;
  // German text for a result code.
  virtual std::string GetErrorText(MMRESULT code) = 0;
  // Whether the open device still works: a failure that happened since (the sound
  // server went away, the stream broke) is reported here even when no call is made.
  virtual MMRESULT GetState(HWAVEOUT /*handle*/) { return MMSYSERR_NOERROR; }
  // Bytes heard since Open or the last Reset; never more than was written. After a
  // failure it stays at the last value heard. -1 when the device cannot tell.
  virtual MMRESULT GetPosition(HWAVEOUT /*handle*/, std::int64_t& bytes) {
    bytes = -1;
    return MMSYSERR_NOERROR;
  }
  // The gaps heard since Open or the last Reset. The silence after the last buffer
  // written is no gap unless a later buffer follows it.
  virtual MMRESULT GetDropouts(HWAVEOUT /*handle*/, TDropouts& dropouts) {
    dropouts = {};
    return MMSYSERR_NOERROR;
  }
  // No more buffers follow for now: everything written is played to its last byte
  // (a device that holds back the end of its data until more arrives lets it go).
  virtual MMRESULT PlayOut(HWAVEOUT /*handle*/) { return MMSYSERR_NOERROR; }
};

}  // namespace bandlauf
