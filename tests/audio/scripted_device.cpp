// SPDX-License-Identifier: MIT
// The scripted waveform output device: answers, played buffers and notifications as the test decides.
#include "tests/audio/scripted_device.h"

#include <atomic>

namespace bandlauf {

// Plays the part of a waveform output device for tests: a player opens it, writes buffers and
// closes it, while the test scripts refusals and decides when buffers come back. An accepted write
// is copied into FWrites and its header's address queued in FHeld; ReturnHeld takes headers off
// oldest first and reports them with WOM_DONE. Callbacks travel through Deliver, which runs them
// on the calling thread or queues them for ThreadMain. FMutex guards the shared state and is
// released before a callback runs, so the callback can call Write without deadlocking.
TScriptedWaveOutDevice::TScriptedWaveOutDevice(TDelivery delivery) : FDelivery(delivery) {
  if (FDelivery == TDelivery::dlOwnThread) FThread = std::thread([this] { ThreadMain(); });
}

TScriptedWaveOutDevice::~TScriptedWaveOutDevice() {
  if (FThread.joinable()) {
    {
      // FQuit is set under the lock so that the thread cannot test its wait condition, miss the
      // change and then sleep through the wake-up.
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
  }
}

void TScriptedWaveOutDevice::ThreadMain() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || !FJobs.empty(); });
    // The wait ends with an empty queue only once FQuit is set, so jobs still queued at
    // destruction are run before the thread ends.
    if (FJobs.empty()) return;
    auto job = std::move(FJobs.front());
    FJobs.pop_front();
    // The job itself locks FMutex in ReturnHeld or Notify, and the mutex is not recursive, so it
    // has to run unlocked.
    lock.unlock();
    job();
    lock.lock();
    // Counted after the job has run, so a waiter in Deliver wakes to its finished effects.
    ++FJobsDone;
    FDone.notify_all();
  }
}

// Call this without holding FMutex, since both paths lock it. With own-thread delivery, a waiting
// call must not come from a callback: the device's thread would wait for itself.
void TScriptedWaveOutDevice::Deliver(std::function<void()> job, bool wait) {
  if (FDelivery == TDelivery::dlSynchronous) {
    job();
    return;
  }
  std::unique_lock lock(FMutex);
  FJobs.push_back(std::move(job));
  // Jobs run in queue order, so a running count is enough to recognise one. With two jobs queued
  // before, this one gets ticket 3 and is done when FJobsDone reaches 3.
  const std::uint64_t ticket = ++FJobsQueued;
  FWake.notify_all();
  if (wait) FDone.wait(lock, [&] { return FJobsDone >= ticket; });
}

void TScriptedWaveOutDevice::Notify(std::uint32_t msg, std::uintptr_t param1) {
  WaveOutProc callback;
  void* instance;
  HWAVEOUT handle;
  {
    std::lock_guard lock(FMutex);
    callback = FCallback;
    instance = FInstance;
    handle = FLastHandle;
  }
  // The callback is null before the first Open and after Close; the notification is then dropped,
  // though ReturnHeld still removes and counts the buffer.
  if (callback != nullptr) callback(handle, msg, instance, param1, 0);
}

int TScriptedWaveOutDevice::ReturnHeld(int n, bool played) {
  int count = 0;
  // The lock is taken anew for each buffer, so one written from within the WOM_DONE callback joins
  // the queue and, for n < 0, is returned by this same loop. Asking for 3 with 2 held and none
  // added returns 2.
  while (n < 0 || count < n) {
    WAVEHDR* header;
    {
      std::lock_guard lock(FMutex);
      if (FHeld.empty()) break;
      header = FHeld.front();
      FHeld.pop_front();
      if (played) {
        // The bytes are taken before WOM_DONE goes out, because after it the player may refill the
        // buffer.
        FPlayed.insert(FPlayed.end(), header->lpData, header->lpData + header->dwBufferLength);
        FPosition += header->dwBufferLength;
      }
    }
    Notify(WOM_DONE, reinterpret_cast<std::uintptr_t>(header));
    ++count;
  }
  return count;
}

// --- Script ---------------------------------------------------------------------

void TScriptedWaveOutDevice::SetNumDevs(std::uint32_t n) {
  std::lock_guard lock(FMutex);
  FNumDevs = n;
}

void TScriptedWaveOutDevice::SetCaps(std::uint32_t deviceId, std::uint32_t formats, MMRESULT result) {
  std::lock_guard lock(FMutex);
  FCaps[deviceId] = {formats, result};
}

void TScriptedWaveOutDevice::RefuseOpen(MMRESULT code, const std::string& text) {
  std::lock_guard lock(FMutex);
  FRefuseOpen = code;
  FErrorTexts[code] = text;
}

void TScriptedWaveOutDevice::RefuseWrite(MMRESULT code, const std::string& text, int accepted) {
  std::lock_guard lock(FMutex);
  FRefuseWrite = code;
  // With accepted = 2 the next two writes pass, counting down 2, 1, 0, and the third returns the
  // code and clears the refusal.
  FRefuseWriteAfter = accepted;
  FErrorTexts[code] = text;
}

int TScriptedWaveOutDevice::Finish(int n, bool wait) {
  int count = 0;
  Deliver([this, n, &count, wait] {
    const int c = ReturnHeld(n, true);
    // Without waiting, Finish may have returned before the job runs and count would no longer
    // exist, so it is left alone. The result is then 0 in synchronous mode too, although the
    // buffers have been returned.
    if (wait) count = c;
  }, wait);
  return count;
}

int TScriptedWaveOutDevice::FinishAll() { return Finish(-1); }

void TScriptedWaveOutDevice::SetDropouts(TDropouts dropouts) {
  std::lock_guard lock(FMutex);
  FDropouts = dropouts;
}

// --- Records --------------------------------------------------------------------

std::vector<TScriptedWaveOutDevice::TWriteRecord> TScriptedWaveOutDevice::Writes() const {
  std::lock_guard lock(FMutex);
  return FWrites;
}

std::vector<std::uint8_t> TScriptedWaveOutDevice::PlayedBytes() const {
  std::lock_guard lock(FMutex);
  return FPlayed;
}

int TScriptedWaveOutDevice::Held() const {
  std::lock_guard lock(FMutex);
  return static_cast<int>(FHeld.size());
}

int TScriptedWaveOutDevice::OpenCount() const {
  std::lock_guard lock(FMutex);
  return FOpens;
}

int TScriptedWaveOutDevice::CloseCount() const {
  std::lock_guard lock(FMutex);
  return FCloses;
}

int TScriptedWaveOutDevice::ResetCount() const {
  std::lock_guard lock(FMutex);
  return FResets;
}

int TScriptedWaveOutDevice::PrepareCount() const {
  std::lock_guard lock(FMutex);
  return FPrepares;
}

int TScriptedWaveOutDevice::UnprepareCount() const {
  std::lock_guard lock(FMutex);
  return FUnprepares;
}

bool TScriptedWaveOutDevice::IsOpen() const {
  std::lock_guard lock(FMutex);
  return FHandle != 0;
}

std::uint32_t TScriptedWaveOutDevice::LastDeviceId() const {
  std::lock_guard lock(FMutex);
  return FLastDeviceId;
}

WAVEFORMATEX TScriptedWaveOutDevice::LastFormat() const {
  std::lock_guard lock(FMutex);
  return FLastFormat;
}

// --- TWaveOutDevice -------------------------------------------------------------

std::uint32_t TScriptedWaveOutDevice::GetNumDevs() {
  std::lock_guard lock(FMutex);
  return FNumDevs;
}

MMRESULT TScriptedWaveOutDevice::GetDevCaps(std::uint32_t deviceId, WAVEOUTCAPS& caps) {
  std::lock_guard lock(FMutex);
  caps.szPname = "Testgerät";
  auto it = FCaps.find(deviceId);
  if (it == FCaps.end()) {
    caps.dwFormats = 0xFFFFFFFFu;
    return MMSYSERR_NOERROR;
  }
  caps.dwFormats = it->second.second == MMSYSERR_NOERROR ? it->second.first : 0;
  return it->second.second;
}

MMRESULT TScriptedWaveOutDevice::Open(HWAVEOUT& handle, std::uint32_t deviceId, const WAVEFORMATEX& format,
                                      WaveOutProc callback, void* instance) {
  {
    std::lock_guard lock(FMutex);
    // Stored ahead of the refusal check, so LastDeviceId and LastFormat also show an attempt that
    // was refused.
    FLastDeviceId = deviceId;
    FLastFormat = format;
    if (FRefuseOpen != MMSYSERR_NOERROR) {
      const MMRESULT code = FRefuseOpen;
      FRefuseOpen = MMSYSERR_NOERROR;
      return code;
    }
    if (FHandle != 0) return 4;  // already allocated
    ++FOpens;
    // The handle is the number of the open: 1 for the first, 2 for the second. Zero stays free to
    // mean closed, and a handle from an earlier session no longer matches.
    FHandle = FLastHandle = FOpens;
    FPosition = 0;
    FCallback = callback;
    FInstance = instance;
    handle = FHandle;
  }
  // Runs outside the lock and waits, so the callback has handled WOM_OPEN by the time Open
  // returns.
  Deliver([this] { Notify(WOM_OPEN, 0); }, true);
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::PrepareHeader(HWAVEOUT, WAVEHDR&) {
  std::lock_guard lock(FMutex);
  ++FPrepares;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::Write(HWAVEOUT handle, WAVEHDR& header) {
  std::lock_guard lock(FMutex);
  if (handle == 0 || handle != FHandle) return 5;  // invalid handle
  if (FRefuseWrite != MMSYSERR_NOERROR) {
    // A refused write is neither recorded nor held, so its header gets no WOM_DONE.
    if (FRefuseWriteAfter == 0) {
      const MMRESULT code = FRefuseWrite;
      FRefuseWrite = MMSYSERR_NOERROR;
      return code;
    }
    --FRefuseWriteAfter;
  }
  FWrites.push_back({std::vector<std::uint8_t>(header.lpData, header.lpData + header.dwBufferLength),
                     std::atomic_ref<std::uintptr_t>(header.dwUser).load(), &header});
  // Only the address is kept, so header and data must stay alive until Finish or Reset returns the
  // buffer.
  FHeld.push_back(&header);
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::Reset(HWAVEOUT) {
  {
    std::lock_guard lock(FMutex);
    ++FResets;
  }
  Deliver([this] { ReturnHeld(-1, false); }, true);
  std::lock_guard lock(FMutex);
  // Zeroed after the delivery, because Finish jobs queued earlier run first and still advance the
  // position.
  FPosition = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::UnprepareHeader(HWAVEOUT, WAVEHDR&) {
  std::lock_guard lock(FMutex);
  ++FUnprepares;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::Close(HWAVEOUT handle) {
  {
    std::lock_guard lock(FMutex);
    if (handle == 0 || handle != FHandle) return 5;
    ++FCloses;
  }
  Deliver([this] { Notify(WOM_CLOSE, 0); }, true);
  std::lock_guard lock(FMutex);
  // Handle and callback are cleared only after WOM_CLOSE was delivered, since Notify reads
  // FCallback; until then IsOpen stays true.
  FHandle = 0;
  FCallback = nullptr;
  FInstance = nullptr;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::GetPosition(HWAVEOUT handle, std::int64_t& bytes) {
  std::lock_guard lock(FMutex);
  if (handle == 0 || handle != FHandle) return 5;
  bytes = FPosition;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::GetDropouts(HWAVEOUT handle, TDropouts& dropouts) {
  std::lock_guard lock(FMutex);
  if (handle == 0 || handle != FHandle) return 5;
  dropouts = FDropouts;
  return MMSYSERR_NOERROR;
}

MMRESULT TScriptedWaveOutDevice::PlayOut(HWAVEOUT handle) {
  std::lock_guard lock(FMutex);
  if (handle == 0 || handle != FHandle) return 5;
  ++FPlayOuts;
  return MMSYSERR_NOERROR;
}

int TScriptedWaveOutDevice::PlayOutCount() const {
  std::lock_guard lock(FMutex);
  return FPlayOuts;
}

std::string TScriptedWaveOutDevice::GetErrorText(MMRESULT code) {
  std::lock_guard lock(FMutex);
  auto it = FErrorTexts.find(code);
  if (it != FErrorTexts.end()) return it->second;
  // A code without a scripted text still gives a distinct message, such as "Gerätefehler 5" for
  // code 5.
  return "Gerätefehler " + std::to_string(code);
}

}  // namespace bandlauf
