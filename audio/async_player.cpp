// SPDX-License-Identifier: MIT
// The asynchronous wave player. The caller's side (every public operation) runs on one
// thread; the device calls WaveOutCallback on a thread of its own. The two share the
// counters without a lock: every change of a shared counter is one atomic add or
// subtract, and a slot's dwUser is written by the caller only while the slot is free
// and by the notification only after the device has finished with its buffer.
#include "audio/async_player.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "common/errors.h"

namespace bandlauf {

namespace {

const char* const MsgNotOpen = "TASyncPlayer: kein Ausgabegerät geöffnet";
const char* const MsgMaxBuffers = "TAsyncPlayer.Write: WaveOutMaxBuffers überschritten";

std::atomic_ref<std::uintptr_t> UserWord(WAVEHDR& header) {
  return std::atomic_ref<std::uintptr_t>(header.dwUser);
}

// The format flag of the device capabilities for 11025 or 22050 Hz, 8 or 16 bit, one
// or two channels; 0 for every other format, which no device then claims.
std::uint32_t FormatFlag(std::int32_t samplesPerSec, std::int32_t bitsPerSample, std::int32_t channels) {
  int group;
  if (samplesPerSec == 11025) {
    group = 0;
  } else if (samplesPerSec == 22050) {
    group = 1;
  } else {
    return 0;
  }
  if ((bitsPerSample != 8 && bitsPerSample != 16) || (channels != 1 && channels != 2)) return 0;
  return 1u << (4 * group + 2 * (bitsPerSample / 16) + (channels / 2));
}

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4,
              "the done signal is waited on as a plain 32-bit word");

TAsyncPlayer::TAsyncPlayer(std::shared_ptr<TWaveOutDevice> device) : FDevice(std::move(device)) {}

TAsyncPlayer::~TAsyncPlayer() { Close(); }

void TAsyncPlayer::WaveOutCallback(HWAVEOUT, std::uint32_t msg, void* instance, std::uintptr_t param1,
                                   std::uintptr_t) {
  auto* self = static_cast<TAsyncPlayer*>(instance);
  if (msg == WOM_DONE) {
    self->HandleDone(*reinterpret_cast<WAVEHDR*>(param1));
  } else if (msg == WOM_CLOSE) {
    self->WaveOutHandle.store(0);
  }
}

// A buffer has been played (or returned by a reset): its share leaves the pending time
// and its slot is free again. Constant work, no lock, no call into the device.
// Notifications arrive one at a time.
void TAsyncPlayer::HandleDone(WAVEHDR& header) {
  auto user = UserWord(header);
  const std::uintptr_t word = user.load(std::memory_order_acquire);
  if (word == 0) return;  // already released
  FMSecPending.fetch_sub(static_cast<std::int32_t>(word & ShareMask));
  FBytesPending.fetch_sub(header.dwBufferLength);
  user.store(0, std::memory_order_release);
  if (WaveOutBuffersPending.fetch_sub(1) == 1) {
    FMode.store(TAsyncplayerMode::asWaiting);
    // A Write on the caller's side may have counted a new buffer and set asPlaying
    // between the subtraction and the store above; then playing goes on.
    if (WaveOutBuffersPending.load() > 0) {
      TAsyncplayerMode expected = TAsyncplayerMode::asWaiting;
      FMode.compare_exchange_strong(expected, TAsyncplayerMode::asPlaying);
    }
  }
  FDoneSignal.fetch_add(1, std::memory_order_release);
  FutexWakeAll(FDoneSignal);
}

void TAsyncPlayer::Open(std::int32_t SamplesPerSec, std::int32_t BitsPerSample, std::int32_t Channels) {
  Close();

  // The first device that claims the format, the wave mapper asked first; the mapper
  // itself or no device at all means device 0.
  const std::uint32_t flag = FormatFlag(SamplesPerSec, BitsPerSample, Channels);
  const std::uint32_t numDevs = FDevice->GetNumDevs();
  std::uint32_t deviceId = 0;
  bool found = false;
  for (std::uint32_t i = 0; i <= numDevs && !found; ++i) {
    const std::uint32_t id = i == 0 ? WAVE_MAPPER : i - 1;
    WAVEOUTCAPS caps;
    if (FDevice->GetDevCaps(id, caps) != MMSYSERR_NOERROR) continue;
    if ((caps.dwFormats & flag) != 0) {
      found = true;
      deviceId = id == WAVE_MAPPER ? 0 : id;
    }
  }

  WAVEFORMATEX format{};
  format.wFormatTag = 1;  // PCM
  format.nChannels = static_cast<std::uint16_t>(Channels);
  format.nSamplesPerSec = static_cast<std::uint32_t>(SamplesPerSec);
  format.nAvgBytesPerSec = static_cast<std::uint32_t>(SamplesPerSec * Channels * (BitsPerSample / 8));
  format.nBlockAlign = static_cast<std::uint16_t>((BitsPerSample / 8) * Channels);
  format.wBitsPerSample = static_cast<std::uint16_t>(BitsPerSample);
  format.cbSize = 0;

  HWAVEOUT handle = 0;
  FMMResult = FDevice->Open(handle, deviceId, format, &TAsyncPlayer::WaveOutCallback, this);
  if (FMMResult == MMSYSERR_NOERROR) WaveOutHandle.store(handle);
  CheckResult();

  FMode.store(TAsyncplayerMode::asWaiting);
  WaveOutSuspended = true;
  WaveOutBuffersPending.store(0);
  FBytesWritten = 0;
  FLastPosition = 0;
  FLastDropouts = {};
  FPlayBufSize = Channels == 1 ? 4096 : 8192;
}

void TAsyncPlayer::Write(const void* Buf, std::int32_t ByteCount, std::int32_t MSec) {
  CheckOpen();
  const auto* from = static_cast<const std::uint8_t*>(Buf);
  std::int32_t remaining = ByteCount;
  while (remaining > 0) {
    // The free slot with the lowest index, or a new one.
    TSlot* slot = nullptr;
    for (std::int32_t i = 0; i < WaveOutHeaderCount; ++i) {
      if (UserWord(WaveOutHeaders[i]->Header).load(std::memory_order_acquire) == 0) {
        slot = WaveOutHeaders[i].get();
        break;
      }
    }
    if (slot == nullptr) {
      if (WaveOutHeaderCount >= WaveOutMaxBuffers) {
        Close();
        throw Exception(MsgMaxBuffers);
      }
      auto fresh = std::make_unique<TSlot>();
      fresh->Data = std::make_unique<std::uint8_t[]>(FPlayBufSize);
      fresh->Header.lpData = fresh->Data.get();
      fresh->Header.dwBufferLength = FPlayBufSize;
      slot = fresh.get();
      WaveOutHeaders[WaveOutHeaderCount++] = std::move(fresh);
      FDevice->PrepareHeader(WaveOutHandle.load(), slot->Header);
    }

    const std::int32_t n = remaining < FPlayBufSize ? remaining : FPlayBufSize;
    FBytesWritten += n;
    // MSec * n stays below 2^31 for the figures callers pass; 64 bits keep it defined.
    const auto share = static_cast<std::int32_t>(static_cast<std::int64_t>(MSec) * n / ByteCount);
    FMSecPending.fetch_add(share);
    FBytesPending.fetch_add(n);
    slot->Header.dwBufferLength = static_cast<std::uint32_t>(n);
    std::memcpy(slot->Header.lpData, from, static_cast<std::size_t>(n));
    UserWord(slot->Header).store((static_cast<std::uintptr_t>(share) & ShareMask) | InUseMark,
                                 std::memory_order_release);

    // Counted and marked playing before the device has it: its done may come at once.
    WaveOutBuffersPending.fetch_add(1);
    if (!WaveOutSuspended) {
      FMode.store(TAsyncplayerMode::asPlaying);
      FMMResult = FDevice->Write(WaveOutHandle.load(), slot->Header);
      CheckResult();
    }
    remaining -= n;
    from += n;
  }
  if (WaveOutSuspended && WaveOutHeaderCount > AutoStartSlots) StartPlaying();
}

void TAsyncPlayer::StartPlaying() {
  if (!WaveOutSuspended) return;
  CheckOpen();
  WaveOutSuspended = false;
  // Nothing is freed while held back, so index order is the order of writing.
  for (std::int32_t i = 0; i < WaveOutHeaderCount; ++i) {
    WAVEHDR& header = WaveOutHeaders[i]->Header;
    if (UserWord(header).load(std::memory_order_acquire) == 0) continue;
    FMode.store(TAsyncplayerMode::asPlaying);
    FMMResult = FDevice->Write(WaveOutHandle.load(), header);
    CheckResult();
  }
}

void TAsyncPlayer::CheckDevice() {
  const HWAVEOUT handle = WaveOutHandle.load();
  if (handle == 0) return;
  FMMResult = FDevice->GetState(handle);
  CheckResult();
}

void TAsyncPlayer::Stop() {
  const HWAVEOUT handle = WaveOutHandle.load();
  if (handle == 0) return;
  // Every buffer the device holds comes back through HandleDone before Reset returns.
  FDevice->Reset(handle);
  ReleaseSlots();
  FBytesWritten = 0;
  FLastPosition = 0;
  FLastDropouts = {};
}

void TAsyncPlayer::PlayOut() {
  const HWAVEOUT handle = WaveOutHandle.load();
  if (handle == 0) return;
  FMMResult = FDevice->PlayOut(handle);
  CheckResult();
}

std::int64_t TAsyncPlayer::Position() {
  const HWAVEOUT handle = WaveOutHandle.load();
  if (handle == 0) return FLastPosition;
  std::int64_t bytes = -1;
  if (FDevice->GetPosition(handle, bytes) != MMSYSERR_NOERROR) return FLastPosition;
  if (bytes < 0) bytes = FBytesWritten - FBytesPending.load();
  FLastPosition = bytes;
  return bytes;
}

TDropouts TAsyncPlayer::Dropouts() {
  const HWAVEOUT handle = WaveOutHandle.load();
  TDropouts dropouts;
  if (handle != 0 && FDevice->GetDropouts(handle, dropouts) == MMSYSERR_NOERROR) FLastDropouts = dropouts;
  return FLastDropouts;
}

// Releases every slot. Slots the device never returned (held back, or refused by the
// device) give their share and bytes back here, so nothing stays in the pending time.
void TAsyncPlayer::ReleaseSlots() {
  const HWAVEOUT handle = WaveOutHandle.load();
  for (std::int32_t i = 0; i < WaveOutHeaderCount; ++i) {
    WAVEHDR& header = WaveOutHeaders[i]->Header;
    const std::uintptr_t word = UserWord(header).load(std::memory_order_acquire);
    if (word != 0) {
      FMSecPending.fetch_sub(static_cast<std::int32_t>(word & ShareMask));
      FBytesPending.fetch_sub(header.dwBufferLength);
      UserWord(header).store(0, std::memory_order_release);
    }
    FDevice->UnprepareHeader(handle, header);
    WaveOutHeaders[i].reset();
  }
  WaveOutHeaderCount = 0;
  WaveOutBuffersPending.store(0);
}

void TAsyncPlayer::Close() {
  const HWAVEOUT handle = WaveOutHandle.load();
  if (handle == 0) return;
  // What was heard stays readable after the close.
  Position();
  Dropouts();
  FDevice->Reset(handle);
  ReleaseSlots();
  // WOM_CLOSE has cleared WaveOutHandle when this returns.
  FDevice->Close(handle);
  WaveOutHandle.store(0);
  FMode.store(TAsyncplayerMode::asClosed);
}

void TAsyncPlayer::CheckOpen() const {
  if (WaveOutHandle.load() == 0) throw Exception(MsgNotOpen);
}

void TAsyncPlayer::CheckResult() {
  if (FMMResult == MMSYSERR_NOERROR) return;
  Close();
  throw Exception(FDevice->GetErrorText(FMMResult));
}

TAsyncplayerMode TAsyncPlayer::Mode() const { return FMode.load(); }
std::int32_t TAsyncPlayer::MSecPending() const { return FMSecPending.load(); }
std::uint16_t TAsyncPlayer::PlayBufSize() const { return FPlayBufSize; }
std::int32_t TAsyncPlayer::MMResult() const { return FMMResult; }
std::int32_t TAsyncPlayer::BuffersPending() const { return WaveOutBuffersPending.load(); }
std::int64_t TAsyncPlayer::BytesPending() const { return FBytesPending.load(); }
std::int32_t TAsyncPlayer::HeaderCount() const { return WaveOutHeaderCount; }

void TAsyncPlayer::WaitForDone(std::chrono::milliseconds timeout) {
  const std::uint32_t seen = FDoneSignal.load(std::memory_order_acquire);
  FutexWait(FDoneSignal, seen, timeout);
}

}  // namespace bandlauf
