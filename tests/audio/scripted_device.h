// SPDX-License-Identifier: MIT
// A waveform output device whose behaviour the caller scripts: it decides when each
// buffer has been played, can refuse an open or a write with a code and a text, and
// records everything the player hands it. Notifications come either synchronously from
// the scripting call or from a thread of the device's own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_device.h"

namespace bandlauf {

class TScriptedWaveOutDevice : public TWaveOutDevice {
public:
  enum class TDelivery { dlSynchronous, dlOwnThread };

  explicit TScriptedWaveOutDevice(TDelivery delivery = TDelivery::dlSynchronous);
  ~TScriptedWaveOutDevice() override;

  // --- Script -------------------------------------------------------------------
  // Number of devices and the format flags each reports (WAVE_MAPPER included); a
  // device without an entry reports every format. A failing query reports nothing.
  void SetNumDevs(std::uint32_t n);
  void SetCaps(std::uint32_t deviceId, std::uint32_t formats, MMRESULT result = MMSYSERR_NOERROR);
  // The next Open is refused with code; GetErrorText(code) gives text.
  void RefuseOpen(MMRESULT code, const std::string& text);
  // After `accepted` more accepted writes, the next write is refused once.
  void RefuseWrite(MMRESULT code, const std::string& text, int accepted = 0);
  // Plays the n oldest buffers the device holds (fewer if it holds fewer) and returns
  // how many. With wait false and own-thread delivery, returns before the
  // notifications have been handled (0).
  int Finish(int n = 1, bool wait = true);
  int FinishAll();
  // The gaps the device reports from now on.
  void SetDropouts(TDropouts dropouts);

  // --- Records ------------------------------------------------------------------
  struct TWriteRecord {
    std::vector<std::uint8_t> Data;  // copied when written
    std::uintptr_t User = 0;         // the player's word at that moment
    const WAVEHDR* Header = nullptr;
  };
  std::vector<TWriteRecord> Writes() const;  // every accepted write, in order
  std::vector<std::uint8_t> PlayedBytes() const;  // data of the finished buffers, in order
  int Held() const;                          // buffers written and not yet returned
  int OpenCount() const;
  int CloseCount() const;
  int ResetCount() const;
  int PrepareCount() const;
  int UnprepareCount() const;
  int PlayOutCount() const;
  bool IsOpen() const;
  std::uint32_t LastDeviceId() const;
  WAVEFORMATEX LastFormat() const;

  // --- TWaveOutDevice -----------------------------------------------------------
  std::uint32_t GetNumDevs() override;
  MMRESULT GetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS& caps) override;
  MMRESULT Open(HWAVEOUT& handle, std::uint32_t deviceId, const WAVEFORMATEX& format,
                WaveOutProc callback, void* instance) override;
  MMRESULT PrepareHeader(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT Write(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT Reset(HWAVEOUT handle) override;
  MMRESULT UnprepareHeader(HWAVEOUT handle, WAVEHDR& header) override;
  MMRESULT Close(HWAVEOUT handle) override;
  std::string GetErrorText(MMRESULT code) override;
  // The position counts the bytes of the buffers finished since Open or Reset.
  MMRESULT GetPosition(HWAVEOUT handle, std::int64_t& bytes) override;
  MMRESULT GetDropouts(HWAVEOUT handle, TDropouts& dropouts) override;
  MMRESULT PlayOut(HWAVEOUT handle) override;

private:
  // Runs job on the delivery side: at once, or on the device's thread (waiting for it
  // when wait is set).
  void Deliver(std::function<void()> job, bool wait);
  void ThreadMain();
  // Pops up to n held buffers (all for n < 0) and notifies WOM_DONE for each; played
  // buffers are recorded, reset ones not.
  int ReturnHeld(int n, bool played);
  void Notify(std::uint32_t msg, std::uintptr_t param1);

  const TDelivery FDelivery;
  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FDone;
  std::deque<std::function<void()>> FJobs;
  std::uint64_t FJobsQueued = 0;
  std::uint64_t FJobsDone = 0;
  bool FQuit = false;
  std::thread FThread;

  std::uint32_t FNumDevs = 1;
  std::map<std::uint32_t, std::pair<std::uint32_t, MMRESULT>> FCaps;
  MMRESULT FRefuseOpen = MMSYSERR_NOERROR;
  MMRESULT FRefuseWrite = MMSYSERR_NOERROR;
  int FRefuseWriteAfter = 0;
  std::map<MMRESULT, std::string> FErrorTexts;

  HWAVEOUT FHandle = 0;
  HWAVEOUT FLastHandle = 0;
  WaveOutProc FCallback = nullptr;
  void* FInstance = nullptr;
  std::deque<WAVEHDR*> FHeld;
  std::vector<TWriteRecord> FWrites;
  std::vector<std::uint8_t> FPlayed;
  int FOpens = 0, FCloses = 0, FResets = 0, FPrepares = 0, FUnprepares = 0, FPlayOuts = 0;
  std::int64_t FPosition = 0;
  TDropouts FDropouts;
  std::uint32_t FLastDeviceId = 0;
  WAVEFORMATEX FLastFormat{};
};

}  // namespace bandlauf
