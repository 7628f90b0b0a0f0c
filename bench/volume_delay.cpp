// SPDX-License-Identifier: MIT
// How long after a change of the volume control the sound server's sink plays the new
// level, at several points of a live run ("Ausgabe" in the window). Run it against the
// private server: scripts/with-pulse.sh build/bench/volume_delay. Not a test: it prints
// the delays (bench/README.md has the figures).
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/async_player.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "tape/timings.h"
#include "tests/audio/recorder.h"
#include "tests/ui/scripted_dialogs.h"
#include "tests/ui/tape_files.h"
#include "ui/application.h"
#include "ui/edit.h"
#include "ui/main_window.h"

using namespace bandlauf;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t Rate = 22050;
// 10 ms: shorter than a gap between blocks, longer than a wave.
constexpr std::size_t Window = Rate / 100;

struct TChange {
  double at;  // seconds of signal heard when the volume is changed
  int volume;
  std::size_t changedAt = 0;  // recorded samples at that moment
  double heardAfter = -1;
};

// The largest distance from the middle in a window of recorded samples.
int Peak(const std::vector<std::uint8_t>& rec, std::size_t from) {
  int peak = 0;
  for (std::size_t i = from; i < from + Window && i < rec.size(); ++i) peak = std::max(peak, std::abs(rec[i] - 0x80));
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  const char* sink = std::getenv("BANDLAUF_TEST_SINK");
  TMonitorRecorder recorder(sink ? sink : "bandlauf");
  if (!recorder.WaitForSamples(Rate / 4, 5s)) {
    std::fprintf(stderr, "parec nimmt nichts auf (scripts/with-pulse.sh?)\n");
    return 1;
  }
  QTemporaryDir dir;
  auto dialogs = std::make_shared<TScriptedDialogs>();
  TfrmBandlauf w(CreatePulseDevice(), dialogs);
  w.show();
  // About five and a half minutes of "Z9001".
  constexpr int Blocks = 250;
  WriteFile(dir.filePath("band.tap"), McTapeFile("LANG", "COM", 0x0300, 0x0300 + Blocks * 128, 0x0300, 0, Blocks));
  dialogs->FileAnswers.append({true, dir.filePath("band.tap"), 1});
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  w.edVolume->setText("7");

  std::vector<TChange> changes = {{5, 2},   {30, 6},  {52, 3},  {75, 7},  {98, 2},
                                  {130, 6}, {160, 3}, {200, 7}, {240, 2}, {290, 6}};
  std::size_t next = 0;
  std::size_t firstSound = 0;
  QTimer pass;
  pass.setInterval(0);
  QObject::connect(&pass, &QTimer::timeout, [&] {
    if (next >= changes.size()) return;
    const auto rec = recorder.Samples();
    if (firstSound == 0) {
      for (std::size_t i = 0; i < rec.size(); ++i)
        if (rec[i] != 0x80) {
          firstSound = i + 1;
          break;
        }
      if (firstSound == 0) return;
    }
    const double heard = static_cast<double>(rec.size() - (firstSound - 1)) / Rate;
    if (heard < changes[next].at) return;
    changes[next].changedAt = rec.size();
    w.edVolume->setText(QString::number(changes[next].volume));
    ++next;
  });
  pass.start();
  QTest::mouseClick(w.Button2, Qt::LeftButton);
  pass.stop();
  recorder.WaitForSamples(recorder.Samples().size() + Rate, 5s);
  recorder.Stop();
  const auto rec = recorder.Samples();

  // The level of each volume step, as the encoder writes it.
  auto level = [](int volume) {
    TEncoder e;
    e.ApplyVolume(volume);
    return std::abs(static_cast<int>(e.Amplitude));
  };
  std::printf("Änderung bei (gehört)  Stufe  zu hören nach\n");
  for (std::size_t k = 0; k < next; ++k) {
    TChange& c = changes[k];
    const int want = level(c.volume);
    for (std::size_t i = c.changedAt; i + Window <= rec.size(); i += Window / 4) {
      const int peak = Peak(rec, i);
      if (peak != 0 && std::abs(peak - want) <= 1) {
        c.heardAfter = static_cast<double>(i - c.changedAt) / Rate;
        break;
      }
    }
    std::printf("%6.0f s               %d      %6.1f s\n", c.at, c.volume, c.heardAfter);
  }
  return 0;
}
